#include "host/control/card_events.h"

namespace mireq::control {

int PollLinkedModule(CardPoller& poller, ReaderStatus& status, bool& swiped) {
  return poller.Poll(status, swiped);
}

void DisarmLinkedModule(CardPoller& poller) {
  poller.Disarm();
}

}  // namespace mireq::control
