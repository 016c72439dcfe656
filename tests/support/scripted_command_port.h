// A command port that replays a script of replies and records every command it was given, for
// tests of card operations without a link. Replies run out as a time-out.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "link/command_port.h"

namespace mireq::testing {

// Plays queued replies back to code that drives a command port. A test queues entries with Then;
// each Transact records the command in sent and takes one entry off the front, if there is one.
// The entry's result decides whether the caller gets status and data or just a failure stage.
// Reconnect is counted and leaves the script where it is.
struct ScriptedReply {
  Result result = MIREQ_OK;
  link::PortReply::Stage stage = link::PortReply::Stage::kDone;
  std::uint8_t s1 = 0;
  std::uint8_t s2 = 0;
  std::vector<std::uint8_t> data;

  static ScriptedReply Ok(std::vector<std::uint8_t> data = {}) {
    return {MIREQ_OK, link::PortReply::Stage::kDone, 0, 0, std::move(data)};
  }
  static ScriptedReply Status(std::uint8_t s1, std::uint8_t s2,
                              std::vector<std::uint8_t> data = {}) {
    return {MIREQ_OK, link::PortReply::Stage::kDone, s1, s2, std::move(data)};
  }
  static ScriptedReply Timeout() {
    return {MIREQ_E_REPLY_TIMEOUT, link::PortReply::Stage::kTransport, 0, 0, {}};
  }
  static ScriptedReply Fail(Result r, link::PortReply::Stage stage) { return {r, stage, 0, 0, {}}; }
};

// Owns a copy of the body, so a test can compare it after the caller's buffer is gone.
struct SentCommand {
  std::vector<std::uint8_t> body;
  link::Framing framing = link::Framing::kBody;
  link::ReplyWait wait;
};

class ScriptedCommandPort final : public link::CommandPort {
 public:
  // A max_body of 0 picks the default for the route: 508 for kHid, 252 for the others.
  explicit ScriptedCommandPort(mireq::Route kind, std::size_t max_body = 0)
      : kind_(kind),
        max_body_(max_body != 0                ? max_body
                  : kind == mireq::Route::kHid ? 508
                                               : 252) {}

  mireq::Route kind() const override { return kind_; }
  std::size_t max_body() const override { return max_body_; }

  Result Transact(std::span<const std::uint8_t> body, const link::ReplyWait& wait,
                  link::PortReply& reply, link::Framing framing) override {
    // Clears what an earlier call left, so a failure carries no old status or data.
    reply = link::PortReply{};
    sent.push_back({{body.begin(), body.end()}, framing, wait});
    if (script.empty()) {
      reply.stage = link::PortReply::Stage::kTransport;
      return MIREQ_E_REPLY_TIMEOUT;
    }
    current_ = script.front();
    script.pop_front();
    reply.stage = current_.stage;
    // A failing entry passes on its stage only; its s1, s2 and data are ignored.
    if (current_.result != MIREQ_OK) return current_.result;
    reply.status = {current_.s1, current_.s2};
    reply.data = current_.data;
    return MIREQ_OK;
  }

  Result Reconnect() override {
    ++reconnects;
    return reconnect_result;
  }

  // Returns the port so that replies can be chained in the order they will be played.
  ScriptedCommandPort& Then(ScriptedReply r) {
    script.push_back(std::move(r));
    return *this;
  }

  std::deque<ScriptedReply> script;
  std::vector<SentCommand> sent;
  int reconnects = 0;
  Result reconnect_result = MIREQ_OK;

 private:
  mireq::Route kind_;
  std::size_t max_body_;
  ScriptedReply current_;
};

}  // namespace mireq::testing
