// ID card exports: thin entries that route by port number to one body per operation, run over
// the serial or the HID link.
#include "Mireq_GetCardInfo.h"
#include "core/call_turn.h"
#include "idcard/id_card_read.h"
#include "idcard/id_library_read.h"
#include "idcard/id_module_port.h"
#include "session/card_route.h"

namespace {

using mireq::Route;
using mireq::session::Operation;

using mireq::session::ContextTarget;

// Runs op over the link of the route the context's port number chooses; on library ports the
// card reads go through the ID-reader library instead (through_library).
template <typename Op, typename LibraryOp>
int OverLink(Operation operation, Op&& op, LibraryOp&& through_library) {
  switch (mireq::session::ChooseCardRoute(operation).route) {
    case Route::kSerial: {
      mireq::idcard::SerialIdPort port(mireq::session::Serial(), ContextTarget());
      return op(port);
    }
    case Route::kHid: {
      mireq::idcard::HidIdPort port(mireq::session::Hid());
      return op(port);
    }
    case Route::kLibrary:
    case Route::kPcsc:  // never for ID cards
      break;
  }
  return through_library();
}

template <typename Op>
int OverLink(Operation operation, Op&& op) {
  // Only the card reads have a library route; the others never get here on library ports.
  return OverLink(operation, std::forward<Op>(op), [] { return MIREQ_E_OPEN_PORT_FAILED; });
}

int ThroughLibrary(mireq::idcard::PhotoWork& photos, MireqIdCardRecord* record, int fingerprint,
                   int timeout, int selectTimes) {
  return mireq::idcard::ReadIdCardThroughLibrary(photos, record, fingerprint != 0, timeout,
                                                 selectTimes);
}

}  // namespace

extern "C" MIREQ_API int MIREQ_CALL IDCardReadSam(unsigned char* length, char* text) {
  const mireq::ExportCall turn;
  return OverLink(Operation::kOther, [&](mireq::idcard::IdModulePort& port) {
    return mireq::idcard::ReadSamIdentity(port, length, text);
  });
}

extern "C" MIREQ_API int MIREQ_CALL IDCardReadSerialNum(unsigned char* length, char* text) {
  const mireq::ExportCall turn;
  return OverLink(Operation::kOther, [&](mireq::idcard::IdModulePort& port) {
    return mireq::idcard::ReadSerialNumber(port, length, text);
  });
}

extern "C" MIREQ_API int MIREQ_CALL IDCardReadInfo(MireqIdCardRecord* record, int fingerprint,
                                                   int timeout, int selectTimes) {
  const mireq::ExportCall turn;
  mireq::idcard::CardReadArgs args;
  args.kind = mireq::idcard::PhotoChain::kSinglePhoto;
  args.fingerprint = fingerprint != 0;
  args.timeout_s = timeout;
  args.select_times = selectTimes;
  mireq::idcard::CallPhotos photos(mireq::session::Context().photo_decoder);
  return OverLink(
      Operation::kIdCardRead,
      [&](mireq::idcard::IdModulePort& port) {
        return mireq::idcard::ReadIdCard(port, photos.work, record, args);
      },
      [&] { return ThroughLibrary(photos.work, record, fingerprint, timeout, selectTimes); });
}

extern "C" MIREQ_API int MIREQ_CALL IDCardReadInfo_TK(MireqIdCardRecord* record, int fingerprint,
                                                      int ifCreatPhoto, int PhotoType, int timeout,
                                                      int selectTimes) {
  const mireq::ExportCall turn;
  mireq::idcard::CardReadArgs args;
  args.kind = mireq::idcard::PhotoChain::kImageSet;
  args.fingerprint = fingerprint != 0;
  args.make_images = ifCreatPhoto != 0;
  args.photo_type = PhotoType;
  args.timeout_s = timeout;
  args.select_times = selectTimes;
  mireq::idcard::CallPhotos photos(mireq::session::Context().photo_decoder);
  // On library ports the read is IDCardReadInfo's: ifCreatPhoto and PhotoType are not used.
  return OverLink(
      Operation::kIdCardRead,
      [&](mireq::idcard::IdModulePort& port) {
        return mireq::idcard::ReadIdCard(port, photos.work, record, args);
      },
      [&] { return ThroughLibrary(photos.work, record, fingerprint, timeout, selectTimes); });
}

extern "C" MIREQ_API int MIREQ_CALL GetIDCardInfo(char* pInfo, int timeout, int ifCreatPhoto,
                                                  int PhotoType, const char* PhotoDir) {
  const mireq::ExportCall turn;
  if (pInfo == nullptr) return MIREQ_E_NULL_POINTER;
  mireq::idcard::IdInfoArgs args;
  args.timeout_s = timeout;
  args.make_images = ifCreatPhoto != 0;
  args.photo_type = PhotoType;
  if (PhotoDir != nullptr) args.photo_dir = PhotoDir;
  mireq::idcard::CallPhotos photos(mireq::session::Context().photo_decoder);
  return mireq::idcard::GetIdCardInfo(photos.work,
                                      std::span<char>(pInfo, mireq::idcard::kIdInfoTextSize), args);
}
