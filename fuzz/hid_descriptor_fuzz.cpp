// HID report descriptors as a device hands them over (hidraw gives no report lengths).
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/hid_report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> descriptor(data, data + size);
  mireq::platform::HidReportLengths lengths;
  if (mireq::platform::ParseReportLengths(descriptor, lengths)) {
    // Bounded by what any HID transport carries (a 16-bit length field), ID byte included.
    MIREQ_FUZZ_CHECK(lengths.input <= 65536 && lengths.output <= 65536);
  }
  return 0;
}
