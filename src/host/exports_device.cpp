// Device query and beeper exports: thin entries that route by port number.
#include <span>
#include <string_view>

#include "Mireq_GetCardInfo.h"
#include "core/call_turn.h"
#include "session/card_route.h"
#include "session/device_queries.h"

namespace {

using mireq::session::ContextTarget;
using mireq::session::OnHid;

}  // namespace

extern "C" MIREQ_API int MIREQ_CALL Dev_SetBaud(int baud) {
  const mireq::ExportCall turn;
  if (OnHid()) return MIREQ_OK;
  return mireq::session::SerialSetIdModuleBaud(mireq::session::Serial(), ContextTarget(), baud);
}

extern "C" MIREQ_API int MIREQ_CALL Dev_GetFirmVer(unsigned char* version, int* length) {
  const mireq::ExportCall turn;
  if (version == nullptr || length == nullptr) return MIREQ_E_NULL_POINTER;
  const std::span<std::uint8_t, mireq::session::kFirmwareVersionSize> out(
      version, mireq::session::kFirmwareVersionSize);
  if (OnHid())
    return mireq::session::HidGetFirmwareVersion(mireq::session::Context().hid, out, *length);
  return mireq::session::SerialGetFirmwareVersion(mireq::session::Serial(), ContextTarget(), out,
                                                  *length);
}

extern "C" MIREQ_API int MIREQ_CALL ICCard_Beep(unsigned char durationTime,
                                                unsigned char intervalTime, unsigned char times) {
  const mireq::ExportCall turn;
  if (OnHid()) {
    return mireq::session::HidBeep(mireq::session::Context().hid, durationTime, intervalTime,
                                   times);
  }
  return mireq::session::SerialBeep(mireq::session::Serial(), ContextTarget(), durationTime,
                                    intervalTime, times);
}

extern "C" MIREQ_API int MIREQ_CALL GetFwVersion(int iPort, int iBaud, char* psExtPort,
                                                 char* psModuleName, char* psVer) {
  const mireq::ExportCall turn;
  (void)psExtPort;  // not used by the reader's version queries
  if (OnHid()) return MIREQ_OK;
  if (psVer == nullptr || psModuleName == nullptr) return MIREQ_E_NULL_POINTER;
  const std::span<std::uint8_t, mireq::session::kModuleVersionSize> out(
      reinterpret_cast<std::uint8_t*>(psVer), mireq::session::kModuleVersionSize);
  mireq::session::ReaderContext& context = mireq::session::Context();
  return mireq::session::SerialModuleVersion(context.serial, iPort, iBaud, psModuleName,
                                             context.command_set, out, *context.message_box);
}
