// The one chooser: which way an operation reaches the reader, from the Reader context (its port
// number: serial, HID or the ID-reader library; its PC/SC setting for the IC card operations),
// and the ports of that way. Every export and the control take their route and ports here, so
// the routing rule (session/reader_context.h, RouteFor and CurrentRoute) is applied in one
// place and a new card operation needs no port or router of its own.
#pragma once

#include <cstdint>

#include "core/route.h"
#include "link/command_port.h"
#include "session/card_port.h"
#include "session/reader_context.h"

namespace mireq::session {

// The set-rate reply is read by the millisecond receiver with this value.
inline constexpr std::int32_t kSpeedChangeWaitMs = 50;
inline constexpr std::int32_t kSlowLine = 9600;
inline constexpr std::int32_t kFastLine = 115200;

// The way an operation takes. The ports stay valid until the next call; calls must not overlap
// (as every export).
struct CardRoute {
  Route route = Route::kSerial;
  // The card channel: serial and HID over the reader's link (on the serial route with the
  // line chores of a card information read), PC/SC over the slots' readers. Null on the
  // library route.
  CardPort* card = nullptr;
  // The reader's own commands outside the card channel (M1, stripe, status): the command port
  // of the serial or HID link. Null on the PC/SC and library routes.
  link::CommandPort* link = nullptr;

  bool OnHid() const { return route == Route::kHid; }
  bool OnPcsc() const { return route == Route::kPcsc; }
};

// Whether operations other than connecting and ID card reads go to the HID interface.
inline bool OnHid() {
  return CurrentRoute(Operation::kOther) == Route::kHid;
}

// The route of operation for the context as it stands, with its ports set up for policy (the
// serial port's opening and extension-port switch included).
CardRoute ChooseCardRoute(Operation operation, const CardPolicy& policy = {});

}  // namespace mireq::session
