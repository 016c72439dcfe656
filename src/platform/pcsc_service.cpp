// The PC/SC service over the system's entries (platform/pcsc_api.h): pcsc-lite and
// WinSCard share the calls, their types come from each system's header.
#include <algorithm>
#include <array>

#include "platform/pcsc.h"
#include "platform/pcsc_api.h"

namespace mireq::platform {
namespace {

// These three, with kPcscNoService, are the codes on which ContextCall drops the context.
constexpr PcscCode kServiceStopped = 0x8010001E;
constexpr PcscCode kInvalidHandle = 0x80100003;
constexpr PcscCode kCommError = 0x80100013;

// Keeps the low 32 bits, because LONG differs in width and sign between the systems. Where it is a
// signed 32-bit type, -2146435063 becomes 0x80100009, kPcscUnknownReader.
PcscCode CodeOf(LONG rv) {
  return static_cast<PcscCode>(static_cast<std::uint32_t>(rv));
}

// Calls that need the context (ListReaders, Presence, Connect) run EnsureContext first and pass
// their result through ContextCall. Calls on an open card (Atr, Transmit, Disconnect) use its
// handle alone and leave the context as it is.
class PcscService final : public Pcsc {
 public:
  PcscCode ListReaders(std::vector<std::string>& readers) override {
    readers.clear();
    PcscCode code = EnsureContext();
    if (code != kPcscOk) return code;
    DWORD size = 0;
    // Without a buffer the call only reports the size that the whole list needs.
    code = ContextCall(entries_->list_readers(context_, nullptr, nullptr, &size));
    if (code != kPcscOk) return code;
    std::string names(size, '\0');
    code = ContextCall(entries_->list_readers(context_, nullptr, names.data(), &size));
    if (code != kPcscOk) return code;
    // The second call sets size again; the smaller of the two counts keeps the loop within what
    // was really filled.
    names.resize(std::min<std::size_t>(size, names.size()));
    // A multi-string: names ended by zeros, the list by an empty name.
    for (std::size_t at = 0; at < names.size() && names[at] != '\0';) {
      // "A\0B\0\0" gives "A" (at 0, end 1) and "B" (at 2, end 3), then stops at the empty name at
      // 4.
      const std::size_t end = names.find('\0', at);
      readers.push_back(names.substr(at, end - at));
      // A last name without its zero has been taken whole by substr. Going on would wrap npos + 1
      // to 0 and start the list again.
      if (end == std::string::npos) break;
      at = end + 1;
    }
    // A successful call with an empty list is reported like the service's own "no readers".
    return readers.empty() ? kPcscNoReaders : kPcscOk;
  }

  PcscCode Presence(std::string_view reader, CardPresence& presence) override {
    PcscCode code = EnsureContext();
    if (code != kPcscOk) return code;
    // The view need not end in a zero. The copy must outlive the status call, since state.szReader
    // points into it.
    const std::string name(reader);
    pcsc_api::ReaderState state{};
    state.szReader = name.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    // With the state given as unaware and a timeout of 0, the service reports the current state at
    // once instead of waiting for a change.
    code = ContextCall(entries_->get_status_change(context_, 0, &state, 1));
    if (code != kPcscOk) return code;
    // The call itself can succeed for an unknown name and tell so only in the event bits.
    if (state.dwEventState & (SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE)) return kPcscUnknownReader;
    // Tested before the present bit, which a mute card can carry as well.
    if (state.dwEventState & SCARD_STATE_MUTE) {
      presence = CardPresence::kMute;
    } else {
      presence =
          state.dwEventState & SCARD_STATE_PRESENT ? CardPresence::kPresent : CardPresence::kEmpty;
    }
    return kPcscOk;
  }

  PcscCode Connect(std::string_view reader, PcscConnection& card) override {
    PcscCode code = EnsureContext();
    if (code != kPcscOk) return code;
    const std::string name(reader);
    SCARDHANDLE handle{};
    DWORD protocol = 0;
    code =
        ContextCall(entries_->connect(context_, name.c_str(), SCARD_SHARE_SHARED,
                                      SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle, &protocol));
    if (code != kPcscOk) return code;
    // Written only on success; after a failure the caller's card keeps its old values.
    card.handle = static_cast<std::uintptr_t>(handle);
    card.protocol = static_cast<std::uint32_t>(protocol);
    return kPcscOk;
  }

  PcscCode Atr(const PcscConnection& card, std::vector<std::uint8_t>& atr) override {
    // entries_ is null until a call that needs the context has loaded it, so no connection can
    // exist yet.
    if (entries_ == nullptr) return kPcscNoService;
    // The reader name, state and protocol are fetched along with the ATR and dropped.
    std::array<char, 256> name{};
    DWORD name_length = static_cast<DWORD>(name.size());
    DWORD state = 0;
    DWORD protocol = 0;
    std::array<BYTE, 64> bytes{};
    DWORD length = static_cast<DWORD>(bytes.size());
    const PcscCode code = CodeOf(entries_->status(Handle(card), name.data(), &name_length, &state,
                                                  &protocol, bytes.data(), &length));
    if (code != kPcscOk) return code;
    atr.assign(bytes.begin(), bytes.begin() + std::min<std::size_t>(length, bytes.size()));
    return kPcscOk;
  }

  PcscCode Transmit(const PcscConnection& card, std::span<const std::uint8_t> command,
                    std::span<std::uint8_t> response, std::size_t& length) override {
    if (entries_ == nullptr) return kPcscNoService;
    SCARD_IO_REQUEST pci{};
    pci.dwProtocol = card.protocol;
    pci.cbPciLength = sizeof(pci);
    DWORD received = static_cast<DWORD>(response.size());
    const PcscCode code = CodeOf(entries_->transmit(Handle(card), &pci, command.data(),
                                                    static_cast<DWORD>(command.size()), nullptr,
                                                    response.data(), &received));
    // On failure length is 0, so a count from an earlier APDU can't be mistaken for an answer.
    length = code == kPcscOk ? std::min<std::size_t>(received, response.size()) : 0;
    return code;
  }

  PcscCode Disconnect(const PcscConnection& card, PcscDisposition disposition) override {
    if (entries_ == nullptr) return kPcscNoService;
    // Any value other than kReset and kUnpower leaves the card as it is.
    const DWORD how = disposition == PcscDisposition::kReset     ? SCARD_RESET_CARD
                      : disposition == PcscDisposition::kUnpower ? SCARD_UNPOWER_CARD
                                                                 : SCARD_LEAVE_CARD;
    return CodeOf(entries_->disconnect(Handle(card), how));
  }

 private:
  static SCARDHANDLE Handle(const PcscConnection& card) {
    return static_cast<SCARDHANDLE>(card.handle);
  }

  PcscCode EnsureContext() {
    // After a failed load entries_ stays null, so the next call asks LoadEntries again.
    if (entries_ == nullptr) entries_ = pcsc_api::LoadEntries();
    if (entries_ == nullptr) return kPcscNoService;
    if (has_context_) return kPcscOk;
    const PcscCode code =
        CodeOf(entries_->establish_context(SCARD_SCOPE_USER, nullptr, nullptr, &context_));
    has_context_ = code == kPcscOk;
    return code;
  }

  // A service that went away (or restarted) leaves the context useless: the next call makes
  // a new one.
  PcscCode ContextCall(LONG rv) {
    const PcscCode code = CodeOf(rv);
    if (code == kPcscNoService || code == kServiceStopped || code == kInvalidHandle ||
        code == kCommError) {
      entries_->release_context(context_);
      has_context_ = false;
    }
    return code;
  }

  const pcsc_api::Entries* entries_ = nullptr;
  // Holds a usable context only while has_context_ is true.
  SCARDCONTEXT context_{};
  bool has_context_ = false;
};

}  // namespace

Pcsc& SystemPcsc() {
  // Built on the first call and shared by all callers, which gives the process its one context.
  static PcscService service;
  return service;
}

}  // namespace mireq::platform
