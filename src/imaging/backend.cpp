// The platform-neutral part of the drawing backend; the rest is in linux/ or win32/.
#include "imaging/backend.h"

#include <cstring>

namespace mireq::imaging {

bool operator==(const FontSpec& a, const FontSpec& b) {
  return std::strcmp(a.face, b.face) == 0 && a.height == b.height && a.width == b.width &&
         a.weight == b.weight && a.variable_pitch == b.variable_pitch;
}

}  // namespace mireq::imaging
