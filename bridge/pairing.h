// Pairing of allowed origins. Each pairing request waits until the user approves that one
// request at the bridge (terminal prompt or `mireq-bridge --approve ORIGIN [--code CODE]`); it
// carries a six-digit code, random, which the page shows and the user compares, so that an
// approval answers the request the user means and no other program's request of the same origin.
// Approval hands out a fresh random token to that request alone, which every later call of that
// origin carries. Refusing an origin, or revoking it, takes its token away. Thread-safe:
// requests come from the network thread, answers from the prompt or the approval socket.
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
  kTooMany,   // too many requests are waiting already (of this origin, or of all)
  kExpired,   // nobody answered in time, or the bridge is stopping
};

const char* PairOutcomeName(PairOutcome outcome);

// A request waiting for the user's answer.
struct WaitingRequest {
  std::uint64_t id = 0;  // 0: the request was refused at once
  std::string origin;
  std::string code;  // six digits
};

class Pairing {
 public:
  // Called with the outcome, once, on the thread that decided it (take care to hop back).
  using Done = std::function<void(PairOutcome outcome, const std::string& token)>;
  // Told about each new waiting request, e.g. to prompt the user.
  using NotifyRequest = std::function<void(const WaitingRequest& request)>;
  using Notify = std::function<void(const std::string& origin)>;

  // max_waiting: requests waiting at once in all; max_per_origin: of one origin, so that one
  // origin (any program of the user can send its Origin header) never fills the room.
  explicit Pairing(std::size_t max_waiting = 8, std::size_t max_per_origin = 2)
      : max_waiting_(max_waiting), max_per_origin_(max_per_origin) {}

  void OnRequest(NotifyRequest notify);
  // Told about each origin whose token was taken away (with the pairing's lock held: it must
  // not call back into the pairing).
  void OnRevoke(Notify notify);

  // Queues a request of origin (already checked against the allow-list). Returns the waiting
  // request, whose id Cancel takes; id 0 when the waiting room is full (done has run with
  // kTooMany already).
  WaitingRequest Request(const std::string& origin, Done done);
  // Drops a waiting request whose asker went away (done runs with kExpired); false when it was
  // answered already.
  bool Cancel(std::uint64_t id);

  // Approves the one waiting request id: a new token for its origin (an older one stops
  // working), given to that request only. False when it is not waiting (any more).
  bool ApproveRequest(std::uint64_t id);
  // Refuses the one waiting request id and revokes its origin's token; false when it is not
  // waiting.
  bool DenyRequest(std::uint64_t id);

  struct Approval {
    enum class Kind { kApproved, kNone, kSeveral } kind = Kind::kNone;
    WaitingRequest request;   // kApproved: the request answered
    std::size_t waiting = 0;  // kSeveral: how many of that origin wait
  };
  // Approves the waiting request of origin whose code is code; with code empty, the only
  // waiting request of origin, and none (kSeveral) when more than one waits: which of them the
  // user meant only the code tells.
  Approval Approve(std::string_view origin, std::string_view code = {});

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

  // The waiting requests, oldest first.
  std::vector<WaitingRequest> Waiting() const;
  // Origins holding a token, in order of their names.
  std::vector<std::string> Paired() const;

  // True when token is the current token of origin (constant-time comparison).
  bool TokenValid(std::string_view origin, std::string_view token) const;

 private:
  struct Waiter {
    std::string origin;
    std::string code;
    Done done;
  };
  // Answers the waiting request it points at (lock held); the answer runs after unlock.
  struct Answer {
    Done done;
    PairOutcome outcome;
    std::string token;
    void operator()() const {
      if (done) done(outcome, token);
    }
  };
  Answer TakeLocked(std::map<std::uint64_t, Waiter>::iterator it, PairOutcome outcome);
  std::string NewCodeLocked(const std::string& origin) const;

  const std::size_t max_waiting_;
  const std::size_t max_per_origin_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Waiter> waiting_;  // by id, which grows: oldest first
  std::map<std::string, std::string, std::less<>> tokens_;
  std::uint64_t next_id_ = 1;
  NotifyRequest notify_;
  Notify revoked_;
};

// Six decimal digits from the OS random source, each value equally likely.
std::string NewPairingCode();

}  // namespace mireq::bridge
