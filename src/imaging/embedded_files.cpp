#include "imaging/embedded_files.h"

#include "imaging/bmp_codec.h"

namespace mireq::imaging {

const Image& TemplateImage(int id) {
  // Decoded once: the templates never change, and a copy costs less than a decoding.
  static Image decoded[4];
  static bool tried[4] = {};
  static const Image none;
  if (id < 206 || id > 209) return none;
  const int slot = id - 206;
  if (!tried[slot]) {
    decoded[slot] = DecodeBmp(TemplateFile(id));
    tried[slot] = true;
  }
  return decoded[slot];
}

Image LoadTemplate(int id) {
  return TemplateImage(id);
}

}  // namespace mireq::imaging
