// The Reader context: everything about the one reader a process serves. Its port number
// chooses the route of every export; it owns the open links and the settings that change how
// commands are framed. One instance per process, owned here; operations reach it through the
// small functions below rather than through the object itself where they can.
//
// Calls must not overlap (the module serves one caller thread at a time); nothing here locks.
#pragma once

#include <cstdint>
#include <string>

#include "core/result_codes.h"
#include "core/route.h"
#include "link/hid_link.h"
#include "link/serial_link.h"
#include "platform/message_box.h"
#include "session/card_slot.h"
#include "session/id_reader_library.h"
#include "session/pcsc_slots.h"
#include "session/photo_decoder.h"

namespace mireq::session {

inline constexpr std::int32_t kFirstLibraryPort = 1001;
inline constexpr std::int32_t kFirstHidPort = 2001;

struct ReaderContext {
  std::int32_t port_number = kFirstHidPort;  // -1 after a disconnect
  std::int32_t baud = 9600;                  // -1 after a disconnect
  char extension_port = '0';                 // 'A'..'k' routes commands to an extension port
  bool probing = true;                       // baud probing at connect; once off, off for good
  std::int32_t command_set = kCommandSetNibble;

  link::SerialLink serial;

  link::HidLink hid;
  // Where the few messages for a person go (GetFwVersion); tests put a recorder here.
  platform::MessageBox* message_box = &platform::SystemMessageBox();

  IdReaderLibrary id_library;
  // Set when the ID-reader library opened its port and found the SAM ready; cleared only by
  // the ID card reads through the library.
  bool library_port_open = false;
  std::string module_folder;  // folder of this module, filled when the library is loaded
  // The photo decoder of the ID card reads. Not reset with the rest: once loaded it stays for the
  // life of the process, as the library does.
  PhotoDecoder photo_decoder = PhotoDecoder::BesideModule();

  // Standard card readers for the IC card operations; the setting is read on first use.
  PcscSlots pcsc{platform::SystemPcsc()};
  bool pcsc_configured = false;
};

// The process's context.
ReaderContext& Context();

// Back to the initial values with every link closed. For tests, which need a fresh process
// state per case; the module itself never calls it.
void ResetReaderContext();

// ---------------------------------------------------------------------------------------------
// Routing: the one rule every export follows.

// What an export does, as far as routing cares: only connecting, disconnecting and the two ID
// card reads ever go to the ID-reader library.
enum class Operation {
  kConnection,  // Dev_Connect, Dev_Disconnect
  kIdCardRead,  // IDCardReadInfo, IDCardReadInfo_TK
  kIcCard,      // IC card slots, the card applications on them, ETC and M1 cards
  kOther,
};

// 2001 and above: HID. 1001 to 2000: the library for connection and ID card reads, serial for
// the rest. Everything else: serial. (IC card operations go to PC/SC instead when it is set;
// see CurrentRoute.)
constexpr Route RouteFor(std::int32_t port_number, Operation operation) {
  if (port_number >= kFirstHidPort) return Route::kHid;
  if (port_number >= kFirstLibraryPort &&
      (operation == Operation::kConnection || operation == Operation::kIdCardRead)) {
    return Route::kLibrary;
  }
  return Route::kSerial;
}

// The PC/SC slots, with the process's setting (MIREQ_PCSC) read on first use.
PcscSlots& Pcsc();
// Replaces the process's setting (Mireq_UsePcscReader); empty text: PC/SC off.
// MIREQ_E_INVALID_INPUT for a text that is no setting, which changes nothing; the last error
// text says why.
Result UsePcscSetting(std::string_view text);

// The route of an operation for the context's port number, and PC/SC for the IC card
// operations when a setting names PC/SC readers.
inline Route CurrentRoute(Operation operation = Operation::kOther) {
  if (operation == Operation::kIcCard && Pcsc().enabled()) return Route::kPcsc;
  return RouteFor(Context().port_number, operation);
}

// Where a serial operation opens the link when it is closed.
struct SerialTarget {
  std::int32_t port = 0;
  std::int32_t baud = 0;
};

// The serial target of the context: its port number and baud rate.
inline SerialTarget ContextTarget() {
  return {Context().port_number, Context().baud};
}

// ---------------------------------------------------------------------------------------------
// What operations read and change.

inline std::int32_t PortNumber() {
  return Context().port_number;
}
inline std::int32_t BaudRate() {
  return Context().baud;
}
inline char ExtensionPort() {
  return Context().extension_port;
}
inline std::int32_t CommandSet() {
  return Context().command_set;
}
inline void SetCommandSet(std::int32_t selector) {
  Context().command_set = selector;
}
inline link::SerialLink& Serial() {
  return Context().serial;
}
inline link::HidLink& Hid() {
  return Context().hid;
}
inline IdReaderLibrary& IdLibrary() {
  return Context().id_library;
}

// Opens the serial link with the context's port number and baud rate unless it is open.
// MIREQ_OK, or the code of the open (-19, -1).
Result EnsureSerialOpen();

// Writes the extension-port switch when the context names an extension port; MIREQ_OK otherwise.
Result SwitchToExtensionPort();

}  // namespace mireq::session
