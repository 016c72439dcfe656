#include "session/card_route.h"

#include "link/hid_command_port.h"
#include "session/device_queries.h"
#include "session/serial_connection.h"
#include "session/slot_link.h"
#include "session/slot_pcsc.h"

namespace mireq::session {

namespace {

// The card port of the reader's link, with the serial line chores around a card information
// read.
class ContextLinkPort final : public LinkCardPort {
 public:
  using LinkCardPort::LinkCardPort;

  Result RaiseLineSpeed(bool& raised) override {
    raised = false;
    if (route() != Route::kSerial || BaudRate() != kSlowLine) return MIREQ_OK;
    const Result asked = SetRateExchange(kSetRateCode115200, kSlowLine, kSpeedChangeWaitMs);
    // A reader that refuses the speed keeps 9600 and said so: the read goes on at 9600.
    if (asked == MIREQ_E_EXECUTION_FAILED) return MIREQ_OK;
    if (asked != MIREQ_OK) {
      // No usable answer: the reader may have moved all the same. The read goes on at 9600
      // with the reader found and brought back there.
      (void)SettleLineRate(kSlowLine, kSpeedChangeWaitMs);
      return Serial().IsOpen() ? MIREQ_OK : MIREQ_E_OPEN_PORT_FAILED;
    }
    if (Serial().Open(PortNumber(), kFastLine) != MIREQ_OK) return MIREQ_E_OPEN_PORT_FAILED;
    raised = true;
    return MIREQ_OK;
  }
  Result RestoreLineSpeed() override {
    if (SetRateExchange(kSetRateCode9600, kFastLine, kSpeedChangeWaitMs) == MIREQ_OK) {
      return Serial().Open(PortNumber(), kSlowLine) == MIREQ_OK ? MIREQ_OK
                                                                : MIREQ_E_OPEN_PORT_FAILED;
    }
    // The reader may have moved without its reply arriving, or never heard: staying at 115200
    // would leave every later call at a speed the context does not name.
    (void)SettleLineRate(kSlowLine, kSpeedChangeWaitMs);
    return Serial().IsOpen() ? MIREQ_OK : MIREQ_E_OPEN_PORT_FAILED;
  }
  void Beep() override {
    if (route() != Route::kSerial) return;
    SerialBeep(Serial(), {PortNumber(), BaudRate()}, 1, 1, 1);
  }
};

}  // namespace

CardRoute ChooseCardRoute(Operation operation, const CardPolicy& policy) {
  CardRoute chosen;
  chosen.route = CurrentRoute(operation);
  switch (chosen.route) {
    case Route::kLibrary:
      return chosen;
    case Route::kPcsc: {
      static PcscCardPort pcsc(Pcsc(), Route::kSerial);
      // Texts follow the route of the port number the program connected to.
      pcsc.Use(CurrentRoute(), policy);
      chosen.card = &pcsc;
      return chosen;
    }
    case Route::kHid: {
      static link::HidCommandPort hid(Hid());
      static ContextLinkPort port(hid, hid, CommandSet(), policy);
      port.Use(hid, hid, CommandSet(), policy);
      chosen.card = &port;
      chosen.link = &hid;
      return chosen;
    }
    case Route::kSerial:
      break;
  }
  static link::SerialLinkLine line(Serial());
  static link::SerialCommandPort serial(line, {});
  static link::SerialCommandPort power_off(line, {});
  const link::SerialPolicy with{policy.open_on_demand, PortNumber(), BaudRate(),
                                policy.extension_switch ? ExtensionPort() : '0'};
  link::SerialPolicy without = with;
  if (!policy.power_off_extension_switch) without.extension_port = '0';
  serial.set_policy(with);
  power_off.set_policy(without);
  static ContextLinkPort port(serial, power_off, CommandSet(), policy);
  port.Use(serial, power_off, CommandSet(), policy);
  chosen.card = &port;
  chosen.link = &serial;
  return chosen;
}

}  // namespace mireq::session
