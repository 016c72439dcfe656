#include "sscard/record_slots.h"

#include <algorithm>

#include "link/frame_codec.h"

namespace mireq::sscard {

Result RecordValue(std::span<const std::uint8_t> answer, std::span<const std::uint8_t>& value) {
  // tag, length, value, SW1 SW2
  if (answer.size() < 4) return MIREQ_E_RECORD_FORMAT_WRONG;
  const std::size_t length = answer[1];
  if (length > answer.size() - 4) return MIREQ_E_RECORD_FORMAT_WRONG;
  value = answer.subspan(2, length);
  return MIREQ_OK;
}

void FillSlot(Rendering rendering, std::span<const std::uint8_t> value,
              std::span<char, kSlotSize> slot) {
  if (rendering == Rendering::kHex) {
    const std::size_t n = std::min(value.size(), (kSlotSize - 1) / 2);
    // Room for 2n characters and the zero the encoder adds.
    frame::EncodeText(frame::TextMode::kHex, value.first(n), slot.first(2 * n + 1));
    return;
  }
  const std::size_t n = std::min(value.size(), kSlotSize - 1);
  std::copy_n(value.begin(), n, slot.begin());
  slot[n] = '\0';
}

}  // namespace mireq::sscard
