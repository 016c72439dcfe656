// The system's PC/SC declarations for the PC/SC service (pcsc_service.cpp) and the table of its
// entries: pcsc-lite's, looked up in libpcsclite.so.1 on first use (posix/pcsc_pcsclite.cpp),
// or WinSCard's ANSI ones, linked from winscard.dll (win32/pcsc_winscard.cpp names them, so a
// build that switched the names to the wide ones would not compile).
#pragma once

#include <winscard.h>

namespace mireq::platform::pcsc_api {

using ReaderState = SCARD_READERSTATE;

struct Entries {
  decltype(&SCardEstablishContext) establish_context = nullptr;
  decltype(&SCardReleaseContext) release_context = nullptr;
  decltype(&SCardListReaders) list_readers = nullptr;
  decltype(&SCardGetStatusChange) get_status_change = nullptr;
  decltype(&SCardConnect) connect = nullptr;
  decltype(&SCardStatus) status = nullptr;
  decltype(&SCardTransmit) transmit = nullptr;
  decltype(&SCardDisconnect) disconnect = nullptr;
};

// nullptr when the library or one of its entries is missing.
const Entries* LoadEntries();

}  // namespace mireq::platform::pcsc_api
