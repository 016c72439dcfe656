// ID card exports: thin entries that route by port number to one body per operation, run over
// the serial or the HID link.
#include "Mireq_GetCardInfo.h"
#include "idcard/id_card_read.h"
#include "idcard/id_module_port.h"
#include "link/reader_context.h"

namespace {

using mireq::link::Operation;
using mireq::link::Route;

mireq::link::SerialTarget ContextTarget() {
  return {mireq::link::PortNumber(), mireq::link::BaudRate()};
}

// Runs op over the link of the route the context's port number chooses.
template <typename Op>
int OverLink(Operation operation, Op&& op) {
  switch (mireq::link::CurrentRoute(operation)) {
    case Route::kSerial: {
      mireq::idcard::SerialIdPort port(mireq::link::Serial(), ContextTarget());
      return op(port);
    }
    case Route::kHid:
      // The HID link joins the Reader context with the HID route of Dev_Connect.
      return mireq::rc::kOpenPortFailed;
    case Route::kLibrary:
      break;
  }
  // Reads through the ID-reader library are served once its binding is in: until then the
  // library counts as missing.
  return mireq::rc::kLoadLibraryFailed;
}

}  // namespace

extern "C" MIREQ_API int MIREQ_CALL IDCardReadSam(unsigned char* length, char* text) {
  return OverLink(Operation::kOther, [&](mireq::idcard::IdModulePort& port) {
    return mireq::idcard::ReadSamIdentity(port, length, text);
  });
}

extern "C" MIREQ_API int MIREQ_CALL IDCardReadSerialNum(unsigned char* length, char* text) {
  return OverLink(Operation::kOther, [&](mireq::idcard::IdModulePort& port) {
    return mireq::idcard::ReadSerialNumber(port, length, text);
  });
}
