#include "session/card_route.h"

#include "session/card_apdu.h"
#include "session/device_queries.h"
#include "session/reader_context.h"
#include "session/serial_connection.h"
#include "session/slot_pcsc.h"

namespace mireq::session {

namespace {

class RoutePort final : public CardPort {
 public:
  void set_route(Route route) { route_ = route; }
  Route route() const override { return route_; }

  Result Exchange(std::int32_t timeout_s, const Apdu& apdu, std::span<std::uint8_t> answer,
                  std::size_t& length) override {
    const ApduFields fields{
        apdu.cla,  apdu.ins, apdu.p1, apdu.p2, static_cast<std::uint8_t>(apdu.data.size()),
        apdu.data, apdu.le};
    return CardApdu(timeout_s, fields, answer, length);
  }
  Result ExchangeRaw(std::int32_t timeout_s, Bytes apdu, std::span<std::uint8_t> answer,
                     std::size_t& length) override {
    return CardApduRaw(timeout_s, apdu, answer, length);
  }

  Result RaiseLineSpeed(bool& raised) override {
    raised = false;
    if (route_ != Route::kSerial || BaudRate() != kSlowLine) return MIREQ_OK;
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
    if (route_ != Route::kSerial) return;
    SerialBeep(Serial(), {PortNumber(), BaudRate()}, 1, 1, 1);
  }

 private:
  Route route_ = Route::kSerial;
};

}  // namespace

CardPort& ContextCardPort() {
  if (CurrentRoute(Operation::kIcCard) == Route::kPcsc) {
    static PcscCardPort pcsc(Pcsc(), Route::kSerial);
    pcsc.set_text_conventions(CurrentRoute());
    return pcsc;
  }
  static RoutePort port;
  // Card operations never take the library route, whatever the port number.
  port.set_route(CurrentRoute());
  return port;
}

}  // namespace mireq::session
