// Card events from the module's status calls: which slots hold a card, what changed between
// two polls (placed, removed, swiped, pulled, plugged). Shared by `mireq watch` and the bridge's
// watcher. A poll never fetches card data: the ID card's serial number and the field card's UID
// stay in its own buffers, and a swipe is only noticed, its tracks never read.
#pragma once

#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"

namespace mireq::control {

struct ReaderStatus {
  bool contact = false;
  bool contactless = false;
  bool id = false;
};

struct CardEvent {
  std::string event;  // "placed", "removed", "swiped", "pulled", "plugged"
  std::string slot;   // "contact", "contactless", "id", "stripe"; "" for the reader itself
};

// The events between two polls, in a fixed order (contact, contactless, id).
inline std::vector<CardEvent> StatusChanges(const ReaderStatus& before, const ReaderStatus& after) {
  std::vector<CardEvent> events;
  auto compare = [&](bool was, bool is, const char* slot) {
    if (was != is) events.push_back({is ? "placed" : "removed", slot});
  };
  compare(before.contact, after.contact, "contact");
  compare(before.contactless, after.contactless, "contactless");
  compare(before.id, after.id, "id");
  return events;
}

// A Result code that means the reader is gone (no device, no answer), not a card's absence.
inline bool LinkFailure(int code) {
  // Opening failed, no reply in time, no reply at all, the port closed under the call.
  return code == -1 || code == -3 || code == -4 || code == -20;
}

// Asks each part of the reader in turn; keeps the stripe's read cycle armed between polls.
class CardPoller {
 public:
  // The reader looks for a card in the field this long per poll.
  static constexpr int kFieldLookMs = 20;

  // Updates status and swiped; a link failure's code, or 0.
  int Poll(ReaderStatus& status, bool& swiped) {
    swiped = false;
    int contact = 0;
    ICCardGetCardStatus(&contact);
    if (LinkFailure(contact)) return contact;
    // 5: no card; a refusal (command sets without the call) keeps what was known.
    if (contact > 0) status.contact = contact != 5;

    unsigned char type = 0;
    char uid[32] = {};
    unsigned char uid_length = 0;
    const int field = M1Card_Request(kFieldLookMs, &type, uid, &uid_length);
    if (LinkFailure(field)) return field;
    status.contactless = field == 0;

    unsigned char length = 0;
    char serial[80] = {};
    const int id = IDCardReadSerialNum(&length, serial);
    if (LinkFailure(id)) return id;
    status.id = id == 0;

    if (!stripe_) return 0;
    if (!armed_) {
      const int arm = Mag_StartReadCard();
      if (LinkFailure(arm)) return arm;
      armed_ = arm == 0;
    }
    if (armed_) {
      int stripe = 0;
      const int asked = Mag_GetStatus(&stripe);
      if (LinkFailure(asked)) return asked;
      if (stripe == 1) {
        swiped = true;
        Mag_StopReadMag();
        armed_ = Mag_StartReadCard() == 0;
      }
    }
    return 0;
  }

  // The link was made again: the read cycle must be armed anew.
  void Relinked() { armed_ = false; }
  // Ends the stripe's read cycle, when armed.
  void Disarm() {
    if (armed_) Mag_StopReadMag();
    armed_ = false;
  }
  // Off: the stripe head is left alone (its read cycle would hold calls that read it).
  void WatchStripe(bool on) { stripe_ = on; }

 private:
  bool armed_ = false;
  bool stripe_ = true;
};

// poller.Poll as compiled inside the module's own layer: for a program with the module's code
// linked in (the bridge), which on Windows may not name the exports as a DLL's imports.
int PollLinkedModule(CardPoller& poller, ReaderStatus& status, bool& swiped);
// poller.Disarm, the same way.
void DisarmLinkedModule(CardPoller& poller);

}  // namespace mireq::control
