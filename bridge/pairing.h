// Pairing of allowed origins: the first request of an origin waits until the user approves it
// at the bridge (terminal prompt or `mireq-bridge --approve ORIGIN`); approval hands out a
// fresh random token, which every later call of that origin carries. Refusing an origin, or
// revoking it, takes its token away. Thread-safe: requests come from the network thread,
// answers from the prompt or the approval socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace mireq::bridge {

enum class PairOutcome {
  kApproved,  // token holds the origin's new token
  kDenied,    // the user said no
  kTooMany,   // too many requests are waiting already
  kExpired,   // nobody answered in time, or the bridge is stopping
};

const char* PairOutcomeName(PairOutcome outcome);

class Pairing {
 public:
  // Called with the outcome, once, on the thread that decided it (take care to hop back).
  using Done = std::function<void(PairOutcome outcome, const std::string& token)>;
  // Told about each new waiting request, e.g. to prompt the user.
  using Notify = std::function<void(const std::string& origin)>;

  explicit Pairing(std::size_t max_waiting = 8) : max_waiting_(max_waiting) {}

  void OnRequest(Notify notify);
  // Told about each origin whose token was taken away (with the pairing's lock held: it must
  // not call back into the pairing).
  void OnRevoke(Notify notify);

  // Queues a request of origin (already checked against the allow-list). Returns an id to
  // Cancel it with; done runs at once with kTooMany when the waiting room is full.
  std::uint64_t Request(const std::string& origin, Done done);
  // Drops a waiting request whose asker went away (done runs with kExpired); false when it was
  // answered already.
  bool Cancel(std::uint64_t id);

  // Answers every waiting request of origin; the number answered (0: nobody was waiting, and
  // nothing changes). Approval replaces the origin's token, so an older one stops working.
  std::size_t Approve(std::string_view origin);

  struct Refusal {
    std::size_t answered = 0;  // waiting requests refused
    bool revoked = false;      // the origin had a token, which no longer works
  };
  // Refuses every waiting request of origin and revokes its token: a user who says no to an
  // origin does not want its older pairing to go on working either.
  Refusal Deny(std::string_view origin);
  // Takes origin's token away; false when it had none.
  bool Revoke(std::string_view origin);
  // Answers every waiting request with kExpired (the bridge is stopping).
  void ExpireAll();

  // Origins with a waiting request, oldest first.
  std::vector<std::string> Waiting() const;
  // Origins holding a token, in order of their names.
  std::vector<std::string> Paired() const;

  // True when token is the current token of origin (constant-time comparison).
  bool TokenValid(std::string_view origin, std::string_view token) const;

 private:
  struct Waiter {
    std::string origin;
    Done done;
  };
  std::size_t Answer(std::string_view origin, PairOutcome outcome);

  const std::size_t max_waiting_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Waiter> waiting_;  // by id, which grows: oldest first
  std::map<std::string, std::string, std::less<>> tokens_;
  std::uint64_t next_id_ = 1;
  Notify notify_;
  Notify revoked_;
};

}  // namespace mireq::bridge
