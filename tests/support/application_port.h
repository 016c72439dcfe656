// The base of card ports that stand in for a card already powered, for tests and fuzz targets of
// the card application: the application only exchanges APDUs, so the slot operations succeed
// without doing anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "session/card_port.h"

namespace mireq::testing {

class ApplicationPort : public session::CardPort {
 public:
  Result Open() override { return MIREQ_OK; }
  void Close() override {}
  Result PowerOn(std::int32_t, std::int32_t, std::span<std::uint8_t>,
                 std::size_t& atr_length) override {
    atr_length = 0;
    return MIREQ_OK;
  }
  Result PowerOff() override { return MIREQ_OK; }
  Result CardStatus(std::int32_t& card_status) override {
    card_status = 1;
    return MIREQ_OK;
  }
};

}  // namespace mireq::testing
