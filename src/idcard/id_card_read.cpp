#include "idcard/id_card_read.h"

#include <algorithm>

#include "link/trace.h"

namespace mireq::idcard {

Result ReceiveCard(IdModulePort& port, bool fingerprint, std::int32_t timeout_s,
                   std::int32_t select_times, CardReply& card) {
  const Result ready = port.Prepare();
  if (ready != rc::kOk) return ready;
  const ShortRawFrame command = ReadCardFrame(fingerprint);
  const AttemptPlan plan = PlanAttempts(timeout_s, select_times);
  // Card replies carry the holder's text, photo and fingerprints.
  const trace::PersonalData personal;
  std::size_t length = 0;
  const bool got = RunAttempts(plan, port.clock(), [&] {
    const Result r = port.CardAttempt(command, plan.receive_timeout_s, length);
    return r == rc::kOk && length >= kCardReplyMinimum;
  });
  if (!got) return rc::kNoIdCard;
  ModuleReply reply;
  const Result parsed = port.ParseCard(length, reply);
  if (parsed != rc::kOk) return parsed;
  if (reply.status[0] != 0 || reply.status[1] != 0) return rc::kStatusNotZero;
  return SplitCardData(reply.data, fingerprint, card);
}

Result ReadSamIdentity(IdModulePort& port, std::uint8_t* length, char* text) {
  if (length == nullptr || text == nullptr) return rc::kNullPointer;
  ModuleReply reply;
  const Result r = port.Query(kSamIdentityBody, reply);
  if (r != rc::kOk) return r;
  if (reply.status[0] != 0 || reply.status[1] != 0) return rc::kStatusNotZero;
  const Result formatted =
      FormatSamIdentity(reply.data, std::span<char, kSamTextSize>(text, kSamTextSize));
  if (formatted != rc::kOk) return formatted;
  *length = static_cast<std::uint8_t>(kSamTextLength);
  return rc::kOk;
}

Result ReadSerialNumber(IdModulePort& port, std::uint8_t* length, char* text) {
  if (length == nullptr || text == nullptr) return rc::kNullPointer;
  ModuleReply reply;
  const Result r = port.Query(kSerialNumberBody, reply);
  if (r != rc::kOk) return r;
  return TakeSerialNumber(reply.status, reply.data,
                          std::span<char, kSerialTextSize>(text, kSerialTextSize), *length);
}

}  // namespace mireq::idcard
