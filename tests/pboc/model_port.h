// A card port that hands APDUs straight to the simulator's card model, in the layout of the
// route (serial: P3 is Lc or Le; HID: Lc, data, Le). The whole application runs against the
// simulated card without a transport in between.
#pragma once

#include <vector>

#include "session/card_port.h"
#include "sim/pboc_card.h"
#include "support/application_port.h"

namespace mireq::pboc::testing {

class ModelPort final : public mireq::testing::ApplicationPort {
 public:
  ModelPort(sim::PbocCard& card, Route route) : card_(card), route_(route) {}

  Route route() const override { return route_; }
  Result Exchange(std::int32_t, const session::Apdu& apdu, std::span<std::uint8_t> answer,
                  std::size_t& length) override {
    std::vector<std::uint8_t> bytes = {apdu.cla, apdu.ins, apdu.p1, apdu.p2};
    if (!apdu.data.empty()) {
      bytes.push_back(static_cast<std::uint8_t>(apdu.data.size()));
      bytes.insert(bytes.end(), apdu.data.begin(), apdu.data.end());
      if (route_ == Route::kHid && apdu.le != 0) bytes.push_back(apdu.le);
    } else {
      bytes.push_back(apdu.le);
    }
    return Carry(bytes, answer, length);
  }
  Result ExchangeRaw(std::int32_t, Bytes apdu, std::span<std::uint8_t> answer,
                     std::size_t& length) override {
    return Carry(std::vector<std::uint8_t>(apdu.begin(), apdu.end()), answer, length);
  }
  Result RaiseLineSpeed(bool& raised) override {
    raised = false;
    return MIREQ_OK;
  }
  Result RestoreLineSpeed() override { return MIREQ_OK; }
  void Beep() override {}

  std::vector<std::vector<std::uint8_t>> sent;

 private:
  Result Carry(const std::vector<std::uint8_t>& apdu, std::span<std::uint8_t> answer,
               std::size_t& length) {
    sent.push_back(apdu);
    const auto reply = card_.Answer(apdu);
    if (reply.size() > answer.size()) return MIREQ_E_BUFFER_TOO_SMALL;
    std::copy(reply.begin(), reply.end(), answer.begin());
    length = reply.size();
    return MIREQ_OK;
  }

  sim::PbocCard& card_;
  Route route_;
};

}  // namespace mireq::pboc::testing
