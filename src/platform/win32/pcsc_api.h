// WinSCard's declarations for the PC/SC service (pcsc_service.cpp); the module links
// winscard.dll, which every Windows has.
#pragma once

#include <windows.h>
#include <winscard.h>

namespace mireq::platform::pcsc_api {

using ReaderState = SCARD_READERSTATEA;

struct Entries {
  decltype(&SCardEstablishContext) establish_context = nullptr;
  decltype(&SCardReleaseContext) release_context = nullptr;
  decltype(&SCardListReadersA) list_readers = nullptr;
  decltype(&SCardGetStatusChangeA) get_status_change = nullptr;
  decltype(&SCardConnectA) connect = nullptr;
  decltype(&SCardStatusA) status = nullptr;
  decltype(&SCardTransmit) transmit = nullptr;
  decltype(&SCardDisconnect) disconnect = nullptr;
};

const Entries* LoadEntries();

}  // namespace mireq::platform::pcsc_api
