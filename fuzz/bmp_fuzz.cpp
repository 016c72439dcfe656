// Image files as the photo decoder leaves them ("tmp.bmp" is written by an outside library):
// any bytes given to the image decoding (BMP, and JPEG told apart by the first bytes), and what
// decodes written back and read again.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "imaging/bmp_codec.h"
#include "imaging/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mireq::imaging;
  const std::vector<std::uint8_t> file(data, data + size);
  const Image image = DecodeImage(file);
  if (image.empty()) return 0;
  MIREQ_FUZZ_CHECK(image.width() > 0 && image.height() > 0);
  // BMP pixels come from the file, so there are never more of them than bytes in it.
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
    MIREQ_FUZZ_CHECK(image.pixels().size() <= size);
  }
  MIREQ_FUZZ_CHECK(image.pixels().size() ==
                   image.stride() * static_cast<std::size_t>(image.height()));
  std::vector<std::uint8_t> again;
  MIREQ_FUZZ_CHECK(EncodeBmp(image, again));
  const Image back = DecodeBmp(again);
  MIREQ_FUZZ_CHECK(back.width() == image.width() && back.height() == image.height());
  MIREQ_FUZZ_CHECK(std::equal(back.pixels().begin(), back.pixels().end(), image.pixels().begin(),
                              image.pixels().end()));
  return 0;
}
