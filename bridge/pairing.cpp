#include "pairing.h"

#include <array>
#include <cstdio>
#include <utility>

#include "security.h"
#include "system_random.h"

namespace mireq::bridge {

const char* PairOutcomeName(PairOutcome outcome) {
  switch (outcome) {
    case PairOutcome::kApproved:
      return "approved";
    case PairOutcome::kDenied:
      return "denied";
    case PairOutcome::kTooMany:
      return "too_many_waiting";
    case PairOutcome::kExpired:
      return "expired";
  }
  return "?";
}

std::string NewPairingCode() {
  // The largest multiple of 10^6 below 2^32: values above it would make low codes likelier.
  constexpr std::uint32_t kLimit = 4294000000u;
  for (;;) {
    std::array<unsigned char, 4> bytes{};
    FillFromSystemRandom(bytes);
    const std::uint32_t value = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                                std::uint32_t{bytes[2]} << 8 | bytes[3];
    if (value >= kLimit) continue;
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%06u", static_cast<unsigned>(value % 1000000u));
    return text.data();
  }
}

void Pairing::OnRequest(NotifyRequest notify) {
  std::lock_guard lock(mutex_);
  notify_ = std::move(notify);
}

void Pairing::OnRevoke(Notify notify) {
  std::lock_guard lock(mutex_);
  revoked_ = std::move(notify);
}

std::string Pairing::NewCodeLocked(const std::string& origin) const {
  // Two waiting requests of one origin never share a code, or naming it would not tell them
  // apart.
  for (;;) {
    std::string code = NewPairingCode();
    bool taken = false;
    for (const auto& [id, waiter] : waiting_)
      taken = taken || (waiter.origin == origin && waiter.code == code);
    if (!taken) return code;
  }
}

WaitingRequest Pairing::Request(const std::string& origin, Done done) {
  NotifyRequest notify;
  WaitingRequest request;
  {
    std::lock_guard lock(mutex_);
    std::size_t of_origin = 0;
    for (const auto& [id, waiter] : waiting_) of_origin += waiter.origin == origin ? 1 : 0;
    if (waiting_.size() < max_waiting_ && of_origin < max_per_origin_) {
      request = WaitingRequest{next_id_++, origin, NewCodeLocked(origin)};
      waiting_.emplace(request.id, Waiter{origin, request.code, std::move(done)});
      notify = notify_;
    }
  }
  if (request.id == 0) {
    done(PairOutcome::kTooMany, {});
    return request;
  }
  if (notify) notify(request);
  return request;
}

Pairing::Answer Pairing::TakeLocked(std::map<std::uint64_t, Waiter>::iterator it,
                                    PairOutcome outcome) {
  Answer answer{std::move(it->second.done), outcome, {}};
  if (outcome == PairOutcome::kApproved) {
    answer.token = NewToken();
    tokens_.insert_or_assign(it->second.origin, answer.token);
  }
  waiting_.erase(it);
  return answer;
}

bool Pairing::Cancel(std::uint64_t id) {
  Answer answer;
  {
    std::lock_guard lock(mutex_);
    auto it = waiting_.find(id);
    if (it == waiting_.end()) return false;
    answer = TakeLocked(it, PairOutcome::kExpired);
  }
  answer();
  return true;
}

bool Pairing::ApproveRequest(std::uint64_t id) {
  Answer answer;
  {
    std::lock_guard lock(mutex_);
    auto it = waiting_.find(id);
    if (it == waiting_.end()) return false;
    answer = TakeLocked(it, PairOutcome::kApproved);
  }
  // Outside the lock: a callback may ask again at once.
  answer();
  return true;
}

bool Pairing::DenyRequest(std::uint64_t id) {
  Answer answer;
  std::string origin;
  {
    std::lock_guard lock(mutex_);
    auto it = waiting_.find(id);
    if (it == waiting_.end()) return false;
    origin = it->second.origin;
    answer = TakeLocked(it, PairOutcome::kDenied);
  }
  answer();
  Revoke(origin);
  return true;
}

Pairing::Approval Pairing::Approve(std::string_view origin, std::string_view code) {
  Approval approval;
  Answer answer;
  {
    std::lock_guard lock(mutex_);
    auto chosen = waiting_.end();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (it->second.origin != origin || (!code.empty() && it->second.code != code)) continue;
      ++approval.waiting;
      chosen = it;
    }
    if (approval.waiting == 0) return approval;
    if (approval.waiting > 1) {
      approval.kind = Approval::Kind::kSeveral;
      return approval;
    }
    approval.kind = Approval::Kind::kApproved;
    approval.request = WaitingRequest{chosen->first, chosen->second.origin, chosen->second.code};
    answer = TakeLocked(chosen, PairOutcome::kApproved);
  }
  answer();
  return approval;
}

Pairing::Refusal Pairing::Deny(std::string_view origin) {
  Refusal refusal;
  std::vector<Answer> answers;
  {
    std::lock_guard lock(mutex_);
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      auto next = std::next(it);
      if (it->second.origin == origin) answers.push_back(TakeLocked(it, PairOutcome::kDenied));
      it = next;
    }
  }
  for (const Answer& answer : answers) answer();
  refusal.answered = answers.size();
  refusal.revoked = Revoke(origin);
  return refusal;
}

bool Pairing::Revoke(std::string_view origin) {
  std::lock_guard lock(mutex_);
  auto it = tokens_.find(origin);
  if (it == tokens_.end()) return false;
  tokens_.erase(it);
  if (revoked_) revoked_(std::string(origin));
  return true;
}

void Pairing::ExpireAll() {
  std::map<std::uint64_t, Waiter> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(waiting_);
  }
  for (auto& [id, waiter] : all) waiter.done(PairOutcome::kExpired, {});
}

std::vector<WaitingRequest> Pairing::Waiting() const {
  std::lock_guard lock(mutex_);
  std::vector<WaitingRequest> out;
  for (const auto& [id, waiter] : waiting_) out.push_back({id, waiter.origin, waiter.code});
  return out;
}

std::vector<std::string> Pairing::Paired() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [origin, token] : tokens_) out.push_back(origin);
  return out;
}

bool Pairing::TokenValid(std::string_view origin, std::string_view token) const {
  std::lock_guard lock(mutex_);
  auto it = tokens_.find(origin);
  // Compare even without a token on file, so timing does not tell paired origins apart.
  static const std::string kNone(64, '\0');
  const bool equal = ConstantTimeEqual(it == tokens_.end() ? kNone : it->second, token);
  return it != tokens_.end() && equal;
}

}  // namespace mireq::bridge
