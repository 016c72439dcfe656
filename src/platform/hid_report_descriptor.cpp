#include "platform/hid_report_descriptor.h"

#include <algorithm>
#include <array>

namespace mireq::platform {
namespace {

// Item prefixes: bits 0-1 size code, bits 2-3 type, bits 4-7 tag.
constexpr std::uint8_t kLongItem = 0xFE;
constexpr int kTypeMain = 0;
constexpr int kTypeGlobal = 1;
constexpr int kMainInput = 0x8;
constexpr int kMainOutput = 0x9;
constexpr int kGlobalReportSize = 0x7;
constexpr int kGlobalReportId = 0x8;
constexpr int kGlobalReportCount = 0x9;
constexpr int kGlobalPush = 0xA;
constexpr int kGlobalPop = 0xB;

constexpr std::size_t kMaxPushDepth = 16;
// The longest report any HID transport carries (a 16-bit length), its report ID byte
// included; hidraw and the Windows HID class both stop far below this (16 KiB reports).
constexpr std::size_t kMaxReportBytes = 65536;
constexpr std::uint64_t kMaxReportBits = 8ull * (kMaxReportBytes - 1);

struct Globals {
  std::uint32_t report_size = 0;
  std::uint32_t report_count = 0;
  std::uint8_t report_id = 0;
};

std::size_t BytesWithId(std::uint64_t bits) {
  return bits == 0 ? 0 : (bits + 7) / 8 + 1;
}

}  // namespace

bool ParseReportLengths(std::span<const std::uint8_t> descriptor, HidReportLengths& out) {
  std::array<std::uint64_t, 256> input_bits{};
  std::array<std::uint64_t, 256> output_bits{};
  std::array<Globals, kMaxPushDepth> stack{};
  std::size_t depth = 0;
  Globals globals;
  bool numbered = false;

  std::size_t at = 0;
  while (at < descriptor.size()) {
    const std::uint8_t prefix = descriptor[at];
    if (prefix == kLongItem) {
      if (descriptor.size() - at < 3) return false;
      const std::size_t size = descriptor[at + 1];
      if (descriptor.size() - at - 3 < size) return false;
      at += 3 + size;
      continue;
    }
    static constexpr std::size_t kSizes[] = {0, 1, 2, 4};
    const std::size_t size = kSizes[prefix & 0x3];
    if (descriptor.size() - at - 1 < size) return false;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      value |= static_cast<std::uint32_t>(descriptor[at + 1 + i]) << (8 * i);
    }
    const int type = (prefix >> 2) & 0x3;
    const int tag = prefix >> 4;
    at += 1 + size;

    if (type == kTypeGlobal) {
      switch (tag) {
        case kGlobalReportSize:
          globals.report_size = value;
          break;
        case kGlobalReportCount:
          globals.report_count = value;
          break;
        case kGlobalReportId:
          globals.report_id = static_cast<std::uint8_t>(value);
          numbered = true;
          break;
        case kGlobalPush:
          if (depth == kMaxPushDepth) return false;
          stack[depth++] = globals;
          break;
        case kGlobalPop:
          if (depth == 0) return false;
          globals = stack[--depth];
          break;
        default:
          break;
      }
    } else if (type == kTypeMain && (tag == kMainInput || tag == kMainOutput)) {
      auto& bits = tag == kMainInput ? input_bits : output_bits;
      bits[globals.report_id] +=
          static_cast<std::uint64_t>(globals.report_size) * globals.report_count;
      if (bits[globals.report_id] > kMaxReportBits) return false;
    }
  }

  out.input = BytesWithId(*std::max_element(input_bits.begin(), input_bits.end()));
  out.output = BytesWithId(*std::max_element(output_bits.begin(), output_bits.end()));
  out.numbered = numbered;
  return true;
}

}  // namespace mireq::platform
