// Social-security and health card reads against a card that answers anything: the record
// answers become 50-byte text slots. Input: file selector, then the card's answers
// [length][bytes] (data and SW1 SW2), or a failed exchange for length FF.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "sscard/card_files.h"

namespace {

using namespace mireq;

class FuzzSession final : public session::CardPort {
 public:
  explicit FuzzSession(fuzz::Input& in) : in_(in) {}
  Route route() const override { return Route::kSerial; }
  Result Open() override { return MIREQ_OK; }
  void Close() override { ++closed; }
  Result PowerOn(std::int32_t, std::int32_t, std::span<std::uint8_t>, std::size_t&) override {
    return MIREQ_OK;
  }
  Result PowerOff() override { return MIREQ_OK; }
  Result CardStatus(std::int32_t&) override { return MIREQ_OK; }
  Result Exchange(std::int32_t, const session::Apdu&, std::span<std::uint8_t>,
                  std::size_t&) override {
    return MIREQ_E_APDU_FAILED;
  }
  Result ExchangeRaw(std::int32_t, Bytes, std::span<std::uint8_t> answer,
                     std::size_t& answer_length) override {
    if (in_.empty()) return MIREQ_E_REPLY_TIMEOUT;
    const std::uint8_t n = in_.Byte();
    if (n == 0xFF) return MIREQ_E_CHECK_BYTE_WRONG;
    const auto bytes = in_.Take(n);
    if (bytes.size() > answer.size()) return MIREQ_E_BUFFER_TOO_SMALL;
    std::copy(bytes.begin(), bytes.end(), answer.begin());
    answer_length = bytes.size();
    return MIREQ_OK;
  }
  int closed = 0;

 private:
  fuzz::Input& in_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t selector = in.Byte();
  FuzzSession session(in);
  // The caller's buffer (zero-filled) and guard bytes behind it.
  const std::size_t room = selector % 3 == 2 ? 1000 : 350;
  std::vector<char> buffer(room + 64, '\0');
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(room), buffer.end(), '#');
  switch (selector % 3) {
    case 0:
      sscard::ReadSocialSecurityEf05(session, buffer.data(), 5);
      break;
    case 1:
      sscard::ReadSocialSecurityEf06(session, buffer.data(), 5);
      break;
    default:
      sscard::ReadHealthEf05(session, buffer.data(), 5);
      break;
  }
  MIREQ_FUZZ_CHECK(session.closed == 1);
  MIREQ_FUZZ_CHECK(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(room), buffer.end(),
                               [](char c) { return c == '#'; }));
  return 0;
}
