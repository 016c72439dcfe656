// Device query and beeper exports: thin entries that route by port number.
#include <span>
#include <string_view>

#include "Mireq_GetCardInfo.h"
#include "link/device_queries.h"
#include "link/reader_context.h"

namespace {

using mireq::link::Operation;
using mireq::link::Route;

bool OnHid() {
  return mireq::link::CurrentRoute(Operation::kOther) == Route::kHid;
}

mireq::link::SerialTarget ContextTarget() {
  return {mireq::link::PortNumber(), mireq::link::BaudRate()};
}

}  // namespace

extern "C" MIREQ_API int MIREQ_CALL Dev_SetBaud(int baud) {
  if (OnHid()) return MIREQ_OK;
  return mireq::link::SerialSetIdModuleBaud(mireq::link::Serial(), ContextTarget(), baud);
}

extern "C" MIREQ_API int MIREQ_CALL Dev_GetFirmVer(unsigned char* version, int* length) {
  if (version == nullptr || length == nullptr) return MIREQ_E_NULL_POINTER;
  const std::span<std::uint8_t, mireq::link::kFirmwareVersionSize> out(
      version, mireq::link::kFirmwareVersionSize);
  if (OnHid()) return mireq::link::HidGetFirmwareVersion(mireq::link::Context().hid, out, *length);
  return mireq::link::SerialGetFirmwareVersion(mireq::link::Serial(), ContextTarget(), out,
                                               *length);
}

extern "C" MIREQ_API int MIREQ_CALL ICCard_Beep(unsigned char durationTime,
                                                unsigned char intervalTime, unsigned char times) {
  if (OnHid()) {
    return mireq::link::HidBeep(mireq::link::Context().hid, durationTime, intervalTime, times);
  }
  return mireq::link::SerialBeep(mireq::link::Serial(), ContextTarget(), durationTime, intervalTime,
                                 times);
}

extern "C" MIREQ_API int MIREQ_CALL GetFwVersion(int iPort, int iBaud, char* psExtPort,
                                                 char* psModuleName, char* psVer) {
  (void)psExtPort;  // not used by the reader's version queries
  if (OnHid()) return MIREQ_OK;
  if (psVer == nullptr || psModuleName == nullptr) return MIREQ_E_NULL_POINTER;
  const std::span<std::uint8_t, mireq::link::kModuleVersionSize> out(
      reinterpret_cast<std::uint8_t*>(psVer), mireq::link::kModuleVersionSize);
  mireq::link::ReaderContext& context = mireq::link::Context();
  return mireq::link::SerialModuleVersion(context.serial, iPort, iBaud, psModuleName,
                                          context.command_set, out, *context.message_box);
}
