#include "pboc/context_card_port.h"

#include "link/connection.h"
#include "link/device_queries.h"
#include "link/reader_context.h"
#include "pboc/card_apdu.h"

namespace mireq::pboc {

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
    if (route_ != Route::kSerial || link::BaudRate() != kSlowLine) return MIREQ_OK;
    // A reader that keeps its speed is no failure: the read goes on at 9600.
    if (link::SetRateExchange(link::kSetRateCode115200, kSlowLine, kSpeedChangeWaitMs) !=
        MIREQ_OK) {
      return MIREQ_OK;
    }
    if (link::Serial().Open(link::PortNumber(), kFastLine) != MIREQ_OK)
      return MIREQ_E_OPEN_PORT_FAILED;
    raised = true;
    return MIREQ_OK;
  }
  Result RestoreLineSpeed() override {
    if (link::SetRateExchange(link::kSetRateCode9600, kFastLine, kSpeedChangeWaitMs) != MIREQ_OK) {
      return MIREQ_OK;
    }
    return link::Serial().Open(link::PortNumber(), kSlowLine) == MIREQ_OK
               ? MIREQ_OK
               : MIREQ_E_OPEN_PORT_FAILED;
  }
  void Beep() override {
    if (route_ != Route::kSerial) return;
    link::SerialBeep(link::Serial(), {link::PortNumber(), link::BaudRate()}, 1, 1, 1);
  }

 private:
  Route route_ = Route::kSerial;
};

}  // namespace

CardPort& ContextCardPort() {
  static RoutePort port;
  port.set_route(link::CurrentRoute(link::Operation::kOther) == link::Route::kHid ? Route::kHid
                                                                                  : Route::kSerial);
  return port;
}

}  // namespace mireq::pboc
