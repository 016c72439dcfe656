// The stripe commands built from the caller's texts (escape write and the framed 60 06 body) and
// the escape reply appended to texts already in the caller's track buffers. The built commands
// are read back to check that they carry the texts as given.
// Input: selector, track 2 and track 3 [length 2][bytes] (a zero in them ends the text), then
// the reply.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cardops/magstripe_codec.h"
#include "fuzz/fuzz_input.h"

namespace {

namespace cardops = mireq::cardops;

constexpr std::array<std::int32_t, 5> kSelects = {cardops::kTrack2, cardops::kTrack3,
                                                  cardops::kTracks23, 0, 1};

// A track buffer holding text (cut to fit, terminated when there is room), then filler.
std::vector<char> TrackBuffer(std::span<const std::uint8_t> text, bool terminated) {
  std::vector<char> buffer(cardops::kTrack23BufferSize, '7');
  const std::size_t n = std::min(text.size(), buffer.size() - 1);
  std::copy_n(text.begin(), n, buffer.begin());
  if (terminated) buffer[n] = '\0';
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mireq::fuzz::Input in(data, size);
  const std::uint8_t selector = in.Byte();
  const std::int32_t select = kSelects[selector % kSelects.size()];
  const auto track2_bytes = in.LongPiece();
  const auto track3_bytes = in.LongPiece();
  const auto reply = in.Rest();
  const std::vector<char> track2 = mireq::fuzz::CText(track2_bytes);
  const std::vector<char> track3 = mireq::fuzz::CText(track3_bytes);
  const char* t2 = (selector & 0x10) != 0 ? nullptr : track2.data();
  const char* t3 = (selector & 0x20) != 0 ? nullptr : track3.data();
  const std::size_t len2 = t2 == nullptr ? 0 : std::strlen(t2);
  const std::size_t len3 = t3 == nullptr ? 0 : std::strlen(t3);

  {
    std::array<std::uint8_t, cardops::kEscapeWriteBufferSize> out{};
    std::size_t length = 0;
    std::size_t status_length = 0;
    const auto result = cardops::BuildEscapeWrite(select, t2, t3, out, length, status_length);
    MIREQ_FUZZ_CHECK(result <= 0 && length <= out.size());
    if (result == MIREQ_OK && length > 0) {
      MIREQ_FUZZ_CHECK(length >= 5 && out[0] == 0x1B && out[1] == 't');
      MIREQ_FUZZ_CHECK(std::memcmp(&out[length - 3], cardops::kEscWriteEnd.data(), 3) == 0);
      MIREQ_FUZZ_CHECK(status_length == 3 || status_length == 4);
    }
  }
  {
    std::array<std::uint8_t, cardops::kMaxHidBody> out{};
    std::size_t length = 0;
    const auto result = cardops::BuildWriteBody(t2, t3, out, length);
    MIREQ_FUZZ_CHECK(result <= 0);
    if (result == MIREQ_OK) {
      MIREQ_FUZZ_CHECK(length == 6 + len2 + len3 && length <= out.size());
      MIREQ_FUZZ_CHECK(out[4] == len2 && out[5] == len3);
      MIREQ_FUZZ_CHECK(std::memcmp(&out[6], t2 == nullptr ? "" : t2, len2) == 0);
      MIREQ_FUZZ_CHECK(std::memcmp(&out[6 + len2], t3 == nullptr ? "" : t3, len3) == 0);
    }
  }
  {
    std::vector<char> buffer2 = TrackBuffer(track2_bytes, (selector & 0x40) == 0);
    std::vector<char> buffer3 = TrackBuffer(track3_bytes, (selector & 0x80) == 0);
    const std::vector<char> before2 = buffer2;
    const std::vector<char> before3 = buffer3;
    const auto result = cardops::AppendEscapeTracks(select, reply, buffer2.data(), buffer3.data());
    MIREQ_FUZZ_CHECK(result <= 0);
    if (result != MIREQ_OK) {
      MIREQ_FUZZ_CHECK(buffer2 == before2 && buffer3 == before3);
    } else {
      MIREQ_FUZZ_CHECK(std::memchr(buffer2.data(), 0, buffer2.size()) != nullptr ||
                       buffer2 == before2);
      MIREQ_FUZZ_CHECK(std::memchr(buffer3.data(), 0, buffer3.size()) != nullptr ||
                       buffer3 == before3);
    }
  }
  return 0;
}
