/*
 * Serves the IC card slots through PC/SC readers, with at most one card connection held at a time.
 * PowerOn turns a slot into a reader name, connects and reads the answer to reset, then records
 * the connection, slot and reader together; Transmit and PowerOff work on that record. The
 * connection means something only while the active slot is not kNone, so that slot is tested
 * before the connection is used. Failures found here go through Fail, which leaves the reason in
 * the thread's last error text and passes the result code back to the caller.
 */
#include "session/pcsc_slots.h"

#include <utility>

#include "core/last_error.h"
#include "link/trace.h"

namespace mireq::session {
namespace {

constexpr std::string_view kTraceLink = "pcsc";

// Spelled as the slot names of the setting text, so an error message names the slot the way the
// user wrote it.
const char* SlotName(Slot slot) {
  switch (slot) {
    case Slot::kContact:
      return "contact";
    case Slot::kContactless:
      return "contactless";
    case Slot::kSecondContact:
      return "second-contact";
    case Slot::kNone:
      break;
  }
  return "no";
}

// Failures that mean the reader itself cannot be reached, as opposed to its card.
bool ReaderUnreachable(platform::PcscCode code) {
  // Decides between two results in PowerOn: an unknown reader name gives -1, while a code not
  // listed here, such as the one for an empty reader, gives -27.
  return code == platform::kPcscNoService || code == platform::kPcscUnknownReader ||
         code == platform::kPcscNoReaders || code == 0x80100017 /* reader unavailable */ ||
         code == 0x8010001E /* service stopped */ || code == 0x80100013 /* lost the service */;
}

}  // namespace

// The release comes first because the connected card was chosen under the old setting, which may
// have named another reader for the slot.
void PcscSlots::Configure(PcscSetting setting) {
  Release();
  setting_ = std::move(setting);
}

// The old service made the connection, so it must also end it: the release has to run before the
// pointer changes. The service is not owned here and must outlive its use.
void PcscSlots::UseService(platform::Pcsc& service) {
  Release();
  service_ = &service;
}

void PcscSlots::Release() {
  // The outcome of the disconnect is dropped, since callers go on to a new state either way;
  // PowerOff is the variant that reports it.
  if (active_ != Slot::kNone) service_->Disconnect(card_, platform::PcscDisposition::kReset);
  active_ = Slot::kNone;
  active_reader_.clear();
  card_ = {};
}

// Hands result back unchanged, so a caller can record the reason and return in one statement.
Result PcscSlots::Fail(Result result, std::string_view action, std::string_view reader,
                       std::string_view reason) {
  // Reader names hold spaces ("Virtual PCD 00 00"): quoted, the name reads as one.
  std::string device;
  if (!reader.empty()) {
    device += '"';
    device.append(reader);
    device += '"';
  }
  std::string text = DescribeFailure({action, device, reason, {}});
  // The automatic choice can meet the same failure in each slot: traced once.
  if (text == LastErrorText()) return result;
  // Traced before the next line moves the text away.
  trace::Failure(kTraceLink, text);
  SetLastErrorText(std::move(text));
  return result;
}

Result PcscSlots::FailOnCode(Result result, platform::PcscCode code, std::string_view action,
                             std::string_view reader) {
  return Fail(result, action, reader, platform::PcscCodeText(code));
}

// For a slot set to "*" with readers A (empty) and B (card present), reader ends as B. A plain
// name is passed on without a check that such a reader exists; the connect in PowerOn finds that
// out.
Result PcscSlots::ResolveReader(Slot slot, std::string& reader) {
  if (!setting_.error.empty()) return Fail(MIREQ_E_OPEN_PORT_FAILED, {}, {}, setting_.error);
  reader = setting_.ReaderFor(slot);
  if (reader.empty()) {
    return Fail(MIREQ_E_OPEN_PORT_FAILED, {}, {},
                std::string("no PC/SC reader is set for the ") + SlotName(slot) + " slot");
  }
  if (reader != kAnyReaderWithCard) return MIREQ_OK;
  std::vector<ReaderInfo> readers;
  const Result r = ListReaders(readers);
  // ListReaders has already recorded the reason, so the code passes through without another Fail.
  if (r != MIREQ_OK) return r;
  for (const ReaderInfo& info : readers) {
    // Takes kPresent alone, where Presence below accepts whatever is not kEmpty.
    if (info.presence == platform::CardPresence::kPresent) {
      reader = info.name;
      return MIREQ_OK;
    }
  }
  return Fail(MIREQ_E_POWER_ON_FAILED, {}, {}, "no PC/SC reader holds a card");
}

// A service that succeeds with no names gives MIREQ_OK and an empty list; a caller must not take
// MIREQ_OK to mean that a reader exists.
Result PcscSlots::ListReaders(std::vector<ReaderInfo>& readers) {
  readers.clear();
  std::vector<std::string> names;
  const platform::PcscCode code = service_->ListReaders(names);
  if (code != platform::kPcscOk) {
    return FailOnCode(MIREQ_E_OPEN_PORT_FAILED, code, "list the PC/SC readers", {});
  }
  for (std::string& name : names) {
    ReaderInfo info{std::move(name)};
    // A reader that went away between the two calls simply shows no card.
    service_->Presence(info.name, info.presence);
    readers.push_back(std::move(info));
  }
  return MIREQ_OK;
}

// The earlier card is let go before anything can fail, so after a failed PowerOn no slot is
// active, even if one was before the call.
Result PcscSlots::PowerOn(Slot slot, std::vector<std::uint8_t>& atr) {
  Release();
  std::string reader;
  Result r = ResolveReader(slot, reader);
  if (r != MIREQ_OK) return r;
  trace::Frame(kTraceLink, trace::Direction::kSent, {}, "connect \"" + reader + "\"");
  platform::PcscConnection card;
  platform::PcscCode code = service_->Connect(reader, card);
  if (code != platform::kPcscOk) {
    return FailOnCode(ReaderUnreachable(code) ? MIREQ_E_OPEN_PORT_FAILED : MIREQ_E_POWER_ON_FAILED,
                      code, "connect", reader);
  }
  code = service_->Atr(card, atr);
  if (code != platform::kPcscOk) {
    // The members do not know this connection yet, so Release could not end it later; it has to be
    // closed here. kLeave lets the card go without a reset.
    service_->Disconnect(card, platform::PcscDisposition::kLeave);
    return FailOnCode(MIREQ_E_POWER_ON_FAILED, code, "answer to reset in", reader);
  }
  trace::Frame(kTraceLink, trace::Direction::kReceived, atr, "answer to reset");
  // Stored after the last step that can fail, so an active slot implies a connected card whose
  // answer to reset was read.
  card_ = card;
  active_ = slot;
  active_reader_ = std::move(reader);
  return MIREQ_OK;
}

Result PcscSlots::PowerOff() {
  if (active_ == Slot::kNone) return MIREQ_OK;
  // The state is cleared below whatever this returns. After a failed power-off no slot is active,
  // and a second call returns MIREQ_OK without reaching the service.
  const platform::PcscCode code = service_->Disconnect(card_, platform::PcscDisposition::kReset);
  // Taken out before the member is cleared, because the failure text still needs the name.
  const std::string reader = std::move(active_reader_);
  active_ = Slot::kNone;
  active_reader_.clear();
  card_ = {};
  // A card already pulled out has lost its power, so that code counts as a power-off that worked.
  if (code != platform::kPcscOk && code != platform::kPcscRemovedCard) {
    return FailOnCode(MIREQ_E_POWER_OFF_FAILED, code, "disconnect", reader);
  }
  return MIREQ_OK;
}

Result PcscSlots::Presence(Slot slot, platform::CardPresence& presence, bool& connected) {
  // Both outputs get their "no card" values first, so they are defined on the early failure
  // returns too.
  connected = false;
  presence = platform::CardPresence::kEmpty;
  if (!setting_.error.empty()) return Fail(MIREQ_E_OPEN_PORT_FAILED, {}, {}, setting_.error);
  const std::string& reader = setting_.ReaderFor(slot);
  if (reader.empty()) {
    return Fail(MIREQ_E_OPEN_PORT_FAILED, {}, {},
                std::string("no PC/SC reader is set for the ") + SlotName(slot) + " slot");
  }
  if (reader == kAnyReaderWithCard) {
    std::vector<ReaderInfo> readers;
    const Result r = ListReaders(readers);
    if (r != MIREQ_OK) return r;
    // With "*" the loop looks for the reader of the powered card and stops there. With A, B and C
    // all holding cards and B powered, it ends at B with connected true; with none powered it runs
    // to the end and presence is that of the last reader that was not empty.
    for (const ReaderInfo& info : readers) {
      if (info.presence == platform::CardPresence::kEmpty) continue;
      presence = info.presence;
      if (active_ != Slot::kNone && info.name == active_reader_) connected = true;
      if (connected) break;
    }
    return MIREQ_OK;
  }
  const platform::PcscCode code = service_->Presence(reader, presence);
  if (code != platform::kPcscOk) {
    return FailOnCode(MIREQ_E_OPEN_PORT_FAILED, code, "status of", reader);
  }
  // Compares reader names, not slots: two slots set to the same reader both show as connected once
  // either is powered.
  connected = active_ != Slot::kNone && active_reader_ == reader;
  return MIREQ_OK;
}

Result PcscSlots::Transmit(std::span<const std::uint8_t> command, std::span<std::uint8_t> response,
                           std::size_t& length) {
  if (active_ == Slot::kNone) return Fail(MIREQ_E_POWER_ON_FAILED, {}, {}, "no card is powered");
  trace::Apdu(kTraceLink, trace::Direction::kSent, command);
  length = 0;
  const platform::PcscCode code = service_->Transmit(card_, command, response, length);
  if (code != platform::kPcscOk) {
    // The slot stays active after a failed exchange; PowerOff or a new PowerOn ends the
    // connection.
    return FailOnCode(MIREQ_E_APDU_FAILED, code, "transmit to", active_reader_);
  }
  trace::Apdu(kTraceLink, trace::Direction::kReceived, response.first(length));
  // Lengths 0 and 1 fail; 2 is a bare status word such as 90 00. The status word's value is not
  // judged here, so a card's refusal still returns MIREQ_OK.
  if (length < 2) {
    return Fail(
        MIREQ_E_APDU_FAILED, "transmit to", active_reader_,
        "the card answered " + std::to_string(length) + " bytes, no status word (card removed?)");
  }
  return MIREQ_OK;
}

}  // namespace mireq::session
