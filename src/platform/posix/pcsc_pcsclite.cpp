#include "platform/dynamic_library.h"
#include "platform/pcsc_api.h"

namespace mireq::platform::pcsc_api {
namespace {

// Loaded at run time rather than linked: a desk without pcsc-lite still loads the module, and
// the PC/SC route then reports that the service is missing.
constexpr const char* kLibrary = "libpcsclite.so.1";

template <typename Fn>
bool Find(LibraryHandle library, const char* name, Fn& entry) {
  entry = reinterpret_cast<Fn>(FindLibraryEntry(library, name));
  return entry != nullptr;
}

bool Load(Entries& e) {
  const LibraryHandle library = LoadLibraryFile(kLibrary);
  if (library == nullptr) return false;
  return Find(library, "SCardEstablishContext", e.establish_context) &&
         Find(library, "SCardReleaseContext", e.release_context) &&
         Find(library, "SCardListReaders", e.list_readers) &&
         Find(library, "SCardGetStatusChange", e.get_status_change) &&
         Find(library, "SCardConnect", e.connect) && Find(library, "SCardStatus", e.status) &&
         Find(library, "SCardTransmit", e.transmit) &&
         Find(library, "SCardDisconnect", e.disconnect);
}

}  // namespace

const Entries* LoadEntries() {
  static Entries entries;
  static const bool loaded = Load(entries);
  return loaded ? &entries : nullptr;
}

}  // namespace mireq::platform::pcsc_api
