// Report lengths from a HID report descriptor, for systems that give the descriptor but not
// the lengths (hidraw). Pure: no OS calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mireq::platform {

struct HidReportLengths {
  // Longest input and output report in bytes, one report ID byte included (0 when the
  // descriptor has no report of that kind).
  std::size_t input = 0;
  std::size_t output = 0;
  // The descriptor declares report IDs: reports then carry their ID in the first byte.
  bool numbered = false;
};

// Sums Report Size x Report Count of the Input and Output items per report ID, following
// Push and Pop. False for a descriptor that ends inside an item, pops more than it pushed,
// nests pushes too deep or describes a report longer than any HID transport carries.
bool ParseReportLengths(std::span<const std::uint8_t> descriptor, HidReportLengths& out);

}  // namespace mireq::platform
