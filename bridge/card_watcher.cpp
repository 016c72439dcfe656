#include "card_watcher.h"

#include <vector>

#include "host/control/card_events.h"

namespace mireq::bridge::network {

Worker::Job WatchJob(Shared& shared) {
  struct State {
    control::CardPoller poller;
    control::ReaderStatus last;
    bool polled = false;
    bool linked = false;
  };
  auto state = std::make_shared<State>();
  Shared* where = &shared;
  return [where, state](control::CMireq_GetCardInfoCtrl* control) {
    if (control == nullptr) {
      // Nobody watches any more: the stripe's read cycle is ended as the watcher found it.
      if (state->linked) control::DisarmLinkedModule(state->poller);
      return;
    }
    std::vector<control::CardEvent> events;
    control::ReaderStatus now = state->last;
    bool swiped = false;
    const bool answered = control::PollLinkedModule(state->poller, now, swiped) == 0;
    if (!answered) {
      if (state->polled && state->linked) events.push_back({"pulled", ""});
      state->poller.Relinked();
    } else if (state->polled && !state->linked) {
      events.push_back({"plugged", ""});
    } else if (state->polled) {
      events = control::StatusChanges(state->last, now);
      if (swiped) events.push_back({"swiped", "stripe"});
    }
    state->polled = true;
    state->linked = answered;
    if (answered) state->last = now;
    // Whether a slot holds a card, never what the card holds.
    Json cards = {{"contact", now.contact}, {"contactless", now.contactless}, {"id", now.id}};
    asio::post(where->io, [where, events = std::move(events), answered, cards = std::move(cards)] {
      // A copy: a send may close a session, which leaves the map.
      const auto subscribers = where->subscribers;
      for (const auto& [connection, subscriber] : subscribers) {
        if (subscriber.unanswered) continue;
        for (const control::CardEvent& event : events) {
          Json message = {{"event", "card"}, {"action", event.event}};
          if (!event.slot.empty()) message["slot"] = event.slot;
          subscriber.send(message);
        }
      }
      for (const auto& [connection, subscriber] : subscribers) {
        if (!subscriber.unanswered) continue;
        auto it = where->subscribers.find(connection);
        if (it != where->subscribers.end()) it->second.unanswered.reset();
        Json ack = {{"id", *subscriber.unanswered}, {"subscribed", "card"}, {"reader", answered}};
        if (answered) ack["cards"] = cards;
        subscriber.send(ack);
      }
    });
  };
}

}  // namespace mireq::bridge::network
