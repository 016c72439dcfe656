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
    case Route::kHid: {
      mireq::idcard::HidIdPort port(mireq::link::Hid());
      return op(port);
    }
    case Route::kLibrary:
      break;
  }
  // Reads through the ID-reader library come with its binding; until then the library counts
  // as missing, as it would on a machine without it.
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

extern "C" MIREQ_API int MIREQ_CALL IDCardReadInfo(MireqIdCardRecord* record, int fingerprint,
                                                   int timeout, int selectTimes) {
  mireq::idcard::CardReadArgs args;
  args.kind = mireq::PhotoChain::kSinglePhoto;
  args.fingerprint = fingerprint != 0;
  args.timeout_s = timeout;
  args.select_times = selectTimes;
  return OverLink(Operation::kIdCardRead, [&](mireq::idcard::IdModulePort& port) {
    return mireq::idcard::ReadIdCard(port, mireq::idcard::ProcessPhotoWork(), record, args);
  });
}

extern "C" MIREQ_API int MIREQ_CALL IDCardReadInfo_TK(MireqIdCardRecord* record, int fingerprint,
                                                      int ifCreatPhoto, int PhotoType, int timeout,
                                                      int selectTimes) {
  mireq::idcard::CardReadArgs args;
  args.kind = mireq::PhotoChain::kImageSet;
  args.fingerprint = fingerprint != 0;
  args.make_images = ifCreatPhoto != 0;
  args.photo_type = PhotoType;
  args.timeout_s = timeout;
  args.select_times = selectTimes;
  return OverLink(Operation::kIdCardRead, [&](mireq::idcard::IdModulePort& port) {
    return mireq::idcard::ReadIdCard(port, mireq::idcard::ProcessPhotoWork(), record, args);
  });
}
