// The way to the reader an operation takes. The port number given to Dev_Connect chooses it
// (see session/reader_context.h); the links, the card ports and the ID module port tell by it
// which wire they drive.
#pragma once

#include <cstdint>

namespace mireq {

enum class Route : std::uint8_t {
  kSerial,   // COM n, n = port number (0 and below fail to open with -19)
  kHid,      // the reader's USB-HID interface
  kLibrary,  // the outside ID-reader library: connecting, disconnecting and ID card reads only
  kPcsc,     // standard card readers through PC/SC: the IC card operations, when MIREQ_PCSC says so
};

}  // namespace mireq
