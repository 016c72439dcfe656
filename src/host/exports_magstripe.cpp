// Magnetic stripe exports: each picks the serial or HID variant by the Reader context's port
// number (2001 and above: HID; everything else, the ID-reader library range included: serial).
// Stripe commands never send the extension-port switch.
#include "Mireq_GetCardInfo.h"
#include "cardops/magstripe.h"
#include "core/call_turn.h"
#include "link/command_port.h"
#include "session/card_route.h"

namespace {

using mireq::cardops::EscapeLine;
namespace link = mireq::link;
namespace session = mireq::session;

using mireq::session::OnHid;

// The command port of the context's route: the serial port opens on demand and the stripe
// commands never go to an extension port.
template <typename Op>
int WithPort(Op&& op) {
  return op(*session::ChooseCardRoute(session::Operation::kOther,
                                      {.open_on_demand = true, .extension_switch = false})
                 .link);
}

// The serial line of the escape protocol, opened on demand with the context's settings.
struct ContextLine {
  link::SerialLinkLine line{session::Serial()};
  EscapeLine Escape() { return {line, session::PortNumber(), session::BaudRate()}; }
};

}  // namespace

extern "C" MIREQ_API int MIREQ_CALL MagStripeReadInfo(int TrackSelect, int /*delimiter*/,
                                                      char* pTrack2, char* pTrack3, int timeout) {
  const mireq::ExportCall turn;
  if (OnHid()) {
    return WithPort([&](link::CommandPort& port) {
      return mireq::cardops::FramedReadTracks(port, nullptr, pTrack2, pTrack3, timeout);
    });
  }
  ContextLine line;
  return mireq::cardops::EscapeReadTracks(line.Escape(), TrackSelect, pTrack2, pTrack3, timeout);
}

extern "C" MIREQ_API int MIREQ_CALL MagStripeReadInfo_T(char* pTrack1, char* pTrack2, char* pTrack3,
                                                        int timeout) {
  const mireq::ExportCall turn;
  // The reader's HID interface has no three-track read.
  if (OnHid()) return MIREQ_OK;
  if (pTrack1 == nullptr) return MIREQ_E_NULL_POINTER;
  return WithPort([&](link::CommandPort& port) {
    return mireq::cardops::FramedReadTracks(port, pTrack1, pTrack2, pTrack3, timeout);
  });
}

extern "C" MIREQ_API int MIREQ_CALL MagStripeWriteInfo(int TrackSelect, int /*delimiter*/,
                                                       char* pTrack2, char* pTrack3, int timeout) {
  const mireq::ExportCall turn;
  if (OnHid()) {
    return WithPort([&](link::CommandPort& port) {
      return mireq::cardops::FramedWriteTracks(port, pTrack2, pTrack3, timeout);
    });
  }
  ContextLine line;
  return mireq::cardops::EscapeWriteTracks(line.Escape(), TrackSelect, pTrack2, pTrack3, timeout);
}

extern "C" MIREQ_API int MIREQ_CALL Mag_StartReadCard() {
  const mireq::ExportCall turn;
  return WithPort([](link::CommandPort& port) { return mireq::cardops::CycleStart(port); });
}

extern "C" MIREQ_API int MIREQ_CALL Mag_GetStatus(int* status) {
  const mireq::ExportCall turn;
  return WithPort(
      [&](link::CommandPort& port) { return mireq::cardops::CycleStatus(port, status); });
}

extern "C" MIREQ_API int MIREQ_CALL Mag_GetMagData(char* pTrack1, char* pTrack2, char* pTrack3,
                                                   int* pTrack1Len, int* pTrack2Len,
                                                   int* pTrack3Len) {
  const mireq::ExportCall turn;
  return WithPort([&](link::CommandPort& port) {
    return mireq::cardops::CycleFetch(port, pTrack1, pTrack2, pTrack3, pTrack1Len, pTrack2Len,
                                      pTrack3Len);
  });
}

extern "C" MIREQ_API int MIREQ_CALL Mag_StopReadMag() {
  const mireq::ExportCall turn;
  return WithPort([](link::CommandPort& port) { return mireq::cardops::CycleStop(port); });
}
