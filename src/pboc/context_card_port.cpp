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
    if (route_ != Route::kSerial || link::BaudRate() != kSlowLine) return rc::kOk;
    // A reader that keeps its speed is no failure: the read goes on at 9600.
    if (link::SetRateExchange(link::kSetRateCode115200, kSlowLine, kSpeedChangeWaitMs) != rc::kOk) {
      return rc::kOk;
    }
    if (link::Serial().Open(link::PortNumber(), kFastLine) != rc::kOk) return rc::kOpenPortFailed;
    raised = true;
    return rc::kOk;
  }
  Result RestoreLineSpeed() override {
    if (link::SetRateExchange(link::kSetRateCode9600, kFastLine, kSpeedChangeWaitMs) != rc::kOk) {
      return rc::kOk;
    }
    return link::Serial().Open(link::PortNumber(), kSlowLine) == rc::kOk ? rc::kOk
                                                                         : rc::kOpenPortFailed;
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
