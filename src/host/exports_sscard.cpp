// Social-security and resident health card exports: each read opens the link of the Reader
// context's route itself and closes it again, whatever happens after the open.
#include "Mireq_GetCardInfo.h"
#include "core/call_turn.h"
#include "link/hid_command_port.h"
#include "session/reader_context.h"
#include "session/slot_link.h"
#include "sscard/card_files.h"
#include "sscard/link_session.h"
#include "sscard/pcsc_session.h"

namespace {

namespace session = mireq::session;
namespace sscard = mireq::sscard;

using Read = mireq::Result (*)(sscard::CardSession&, char*, std::int32_t);

int ReadOnRoute(Read read, char* data, int timeout) {
  if (session::CurrentRoute(session::Operation::kIcCard) == mireq::Route::kPcsc) {
    sscard::PcscCardSession session(session::Pcsc());
    return read(session, data, timeout);
  }
  if (session::OnHid()) {
    mireq::link::HidCommandPort port(session::Context().hid);
    sscard::LinkCardSession card(port, port, mireq::session::kSelectorNibble);
    return read(card, data, timeout);
  }
  // The power-off goes without the extension-port switch.
  mireq::link::SerialLinkLine line(session::Serial());
  const mireq::link::SerialPolicy policy{false, session::PortNumber(), session::BaudRate(),
                                         session::ExtensionPort()};
  mireq::link::SerialPolicy plain = policy;
  plain.extension_port = '0';
  mireq::link::SerialCommandPort port(line, policy);
  mireq::link::SerialCommandPort power_off_port(line, plain);
  sscard::LinkCardSession card(port, power_off_port, session::CommandSet());
  return read(card, data, timeout);
}

}  // namespace

extern "C" MIREQ_API int MIREQ_CALL GetEF05data(char* pData, int timeout) {
  const mireq::ExportCall turn;
  return ReadOnRoute(sscard::ReadSocialSecurityEf05, pData, timeout);
}

extern "C" MIREQ_API int MIREQ_CALL GetEF06data(char* pData, int timeout) {
  const mireq::ExportCall turn;
  return ReadOnRoute(sscard::ReadSocialSecurityEf06, pData, timeout);
}

extern "C" MIREQ_API int MIREQ_CALL Get_Ht_EF05data(char* pData, int timeout) {
  const mireq::ExportCall turn;
  return ReadOnRoute(sscard::ReadHealthEf05, pData, timeout);
}
