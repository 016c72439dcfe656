#include "pairing.h"

#include <utility>

#include "security.h"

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

void Pairing::OnRequest(Notify notify) {
  std::lock_guard lock(mutex_);
  notify_ = std::move(notify);
}

void Pairing::OnRevoke(Notify notify) {
  std::lock_guard lock(mutex_);
  revoked_ = std::move(notify);
}

std::uint64_t Pairing::Request(const std::string& origin, Done done) {
  Notify notify;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.size() < max_waiting_) {
      id = next_id_++;
      waiting_.emplace(id, Waiter{origin, std::move(done)});
      notify = notify_;
    }
  }
  if (id == 0) {
    done(PairOutcome::kTooMany, {});
    return 0;
  }
  if (notify) notify(origin);
  return id;
}

bool Pairing::Cancel(std::uint64_t id) {
  Done done;
  {
    std::lock_guard lock(mutex_);
    auto it = waiting_.find(id);
    if (it == waiting_.end()) return false;
    done = std::move(it->second.done);
    waiting_.erase(it);
  }
  done(PairOutcome::kExpired, {});
  return true;
}

std::size_t Pairing::Answer(std::string_view origin, PairOutcome outcome) {
  std::vector<Done> answered;
  std::string token;
  {
    std::lock_guard lock(mutex_);
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (it->second.origin == origin) {
        answered.push_back(std::move(it->second.done));
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
    if (answered.empty()) return 0;
    if (outcome == PairOutcome::kApproved) {
      token = NewToken();
      tokens_.insert_or_assign(std::string(origin), token);
    }
  }
  // Outside the lock: a callback may ask again at once.
  for (Done& done : answered) done(outcome, token);
  return answered.size();
}

std::size_t Pairing::Approve(std::string_view origin) {
  return Answer(origin, PairOutcome::kApproved);
}

Pairing::Refusal Pairing::Deny(std::string_view origin) {
  Refusal refusal;
  refusal.answered = Answer(origin, PairOutcome::kDenied);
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

std::vector<std::string> Pairing::Waiting() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, waiter] : waiting_) out.push_back(waiter.origin);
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
