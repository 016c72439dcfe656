#include "platform/pcsc_api.h"

namespace mireq::platform::pcsc_api {

const Entries* LoadEntries() {
  static const Entries entries{&SCardEstablishContext, &SCardReleaseContext, &SCardListReadersA,
                               &SCardGetStatusChangeA, &SCardConnectA,       &SCardStatusA,
                               &SCardTransmit,         &SCardDisconnect};
  return &entries;
}

}  // namespace mireq::platform::pcsc_api
