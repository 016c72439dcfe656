// The bridge's checks as pure functions: Host, Origin, tokens, pairing, request shapes and the
// worker's queue.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "calls.h"
#include "link/call_cancel.h"
#include "pairing.h"
#include "prompt.h"
#include "security.h"
#include "worker.h"

namespace mireq::bridge {
namespace {

struct HostCase {
  const char* host;
  bool allowed;
};

TEST(HostCheck, OnlyLoopbackNamesWithTheBridgesPort) {
  const HostCase cases[] = {
      {"127.0.0.1:8123", true},
      {"[::1]:8123", true},
      {"localhost:8123", true},
      {"LocalHost:8123", true},
      {"127.0.0.1", false},  // no port: not what a browser sends to us
      {"localhost", false},
      {"127.0.0.1:80", false},  // another port
      {"127.0.0.1:18123", false},
      {"evil.example:8123", false},  // DNS rebinding: the attacker's name
      {"localhost.evil.example:8123", false},
      {"x127.0.0.1:8123", false},
      {"127.0.0.2:8123", false},
      {"[::1]", false},
      {"::1:8123", false},
      {"", false},
      {":8123", false},
  };
  for (const HostCase& c : cases) {
    EXPECT_EQ(HostAllowed(c.host, 8123), c.allowed) << c.host;
  }
}

struct OriginCase {
  const char* origin;
  const char* normal;  // nullptr: refused
};

TEST(OriginCheck, OnlyHttpOriginsWithoutPathOrUserInfo) {
  const OriginCase cases[] = {
      {"https://app.example", "https://app.example"},
      {"HTTPS://App.Example:8443", "https://app.example:8443"},
      {"http://localhost:8000", "http://localhost:8000"},
      {"http://[::1]:8000", "http://[::1]:8000"},
      {"null", nullptr},  // every sandboxed frame and file page shares it
      {"", nullptr},
      {"file://", nullptr},
      {"chrome-extension://abc", nullptr},
      {"https://app.example/", nullptr},
      {"https://app.example/path", nullptr},
      {"https://user@app.example", nullptr},
      {"https://app.example:0", nullptr},
      {"https://app.example:65536", nullptr},
      {"https://app.example:", nullptr},
      {"https://", nullptr},
      {"https://[::1", nullptr},
      {"https://app example", nullptr},
  };
  for (const OriginCase& c : cases) {
    const auto normal = NormalizeOrigin(c.origin);
    if (c.normal == nullptr) {
      EXPECT_FALSE(normal.has_value()) << c.origin;
    } else {
      EXPECT_EQ(normal.value_or("(refused)"), c.normal) << c.origin;
    }
  }
}

TEST(OriginCheck, AllowListIsEmptyByDefaultAndMatchesExactly) {
  OriginAllowList list;
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(list.Allows("https://app.example"));
  EXPECT_FALSE(list.Allows(""));
  ASSERT_TRUE(list.Add("https://App.Example"));
  EXPECT_TRUE(list.Allows("https://app.example"));
  for (const char* other : {"http://app.example", "https://app.example:443",
                            "https://app.example.evil", "https://evil.app.example", "null", ""}) {
    EXPECT_FALSE(list.Allows(other)) << other;
  }
  EXPECT_FALSE(list.Add("null"));
}

TEST(OriginCheck, AllowListFileTakesAllOrNothing) {
  OriginAllowList list;
  EXPECT_EQ(list.AddFromText("# shop pages\nhttps://a.example\r\n\n  http://b.example:81  \n"), "");
  EXPECT_TRUE(list.Allows("https://a.example"));
  EXPECT_TRUE(list.Allows("http://b.example:81"));

  OriginAllowList bad;
  EXPECT_EQ(bad.AddFromText("https://c.example\nhttps://c.example/app\n"), "https://c.example/app");
  EXPECT_TRUE(bad.empty());
}

TEST(Token, RandomHexOf32Bytes) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string token = NewToken();
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(Token, ComparisonNeedsEveryCharacter) {
  const std::string token = NewToken();
  EXPECT_TRUE(ConstantTimeEqual(token, token));
  std::string last = token;
  last.back() = last.back() == '0' ? '1' : '0';
  EXPECT_FALSE(ConstantTimeEqual(token, last));
  EXPECT_FALSE(ConstantTimeEqual(token, token.substr(0, 63)));
  EXPECT_FALSE(ConstantTimeEqual(token, token + "0"));
  EXPECT_FALSE(ConstantTimeEqual(token, ""));
}

// Pairing -------------------------------------------------------------------------------------

struct Answered {
  std::vector<std::pair<PairOutcome, std::string>> outcomes;
  Pairing::Done Recorder() {
    return [this](PairOutcome o, const std::string& t) { outcomes.emplace_back(o, t); };
  }
};

std::vector<std::string> WaitingOrigins(const Pairing& pairing) {
  std::vector<std::string> out;
  for (const WaitingRequest& request : pairing.Waiting()) out.push_back(request.origin);
  return out;
}

TEST(Pairing, AnApprovalAnswersTheOneRequestItNames) {
  Pairing pairing;
  std::vector<WaitingRequest> prompted;
  pairing.OnRequest([&](const WaitingRequest& request) { prompted.push_back(request); });
  Answered page, other_program, other;
  const WaitingRequest first = pairing.Request("https://a.example", page.Recorder());
  pairing.Request("https://b.example", other.Recorder());
  const WaitingRequest second = pairing.Request("https://a.example", other_program.Recorder());
  ASSERT_EQ(prompted.size(), 3u);
  EXPECT_EQ(prompted[0].code, first.code);
  EXPECT_EQ(
      WaitingOrigins(pairing),
      (std::vector<std::string>{"https://a.example", "https://b.example", "https://a.example"}));
  EXPECT_NE(first.code, second.code);

  // Two of the origin wait: without a code the approval would be a guess.
  Pairing::Approval approval = pairing.Approve("https://a.example");
  EXPECT_EQ(approval.kind, Pairing::Approval::Kind::kSeveral);
  EXPECT_EQ(approval.waiting, 2u);
  EXPECT_TRUE(page.outcomes.empty());
  EXPECT_TRUE(other_program.outcomes.empty());
  EXPECT_EQ(pairing.Approve("https://a.example", "1234567").kind, Pairing::Approval::Kind::kNone);
  EXPECT_EQ(pairing.Approve("https://b.example", first.code).kind, Pairing::Approval::Kind::kNone);

  approval = pairing.Approve("https://a.example", first.code);
  ASSERT_EQ(approval.kind, Pairing::Approval::Kind::kApproved);
  EXPECT_EQ(approval.request.id, first.id);
  ASSERT_EQ(page.outcomes.size(), 1u);
  EXPECT_EQ(page.outcomes[0].first, PairOutcome::kApproved);
  const std::string token = page.outcomes[0].second;
  EXPECT_TRUE(pairing.TokenValid("https://a.example", token));
  // The other request of the same origin never sees that token; it still waits.
  EXPECT_TRUE(other_program.outcomes.empty());
  EXPECT_FALSE(pairing.TokenValid("https://b.example", token));
  EXPECT_TRUE(other.outcomes.empty());
  EXPECT_EQ(WaitingOrigins(pairing),
            (std::vector<std::string>{"https://b.example", "https://a.example"}));
  // Now the only one of its origin: approvable without the code, and by its id.
  EXPECT_TRUE(pairing.ApproveRequest(second.id));
  EXPECT_FALSE(pairing.ApproveRequest(second.id));
  ASSERT_EQ(other_program.outcomes.size(), 1u);
  EXPECT_NE(other_program.outcomes[0].second, token);
}

TEST(Pairing, CodesAreSixDigitsAndVary) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string code = NewPairingCode();
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
    seen.insert(code);
  }
  EXPECT_GT(seen.size(), 45u);
}

TEST(Pairing, ApprovalWithNobodyWaitingIssuesNothing) {
  Pairing pairing;
  EXPECT_EQ(pairing.Approve("https://a.example").kind, Pairing::Approval::Kind::kNone);
  EXPECT_FALSE(pairing.TokenValid("https://a.example", std::string(64, '\0')));
}

TEST(Pairing, ANewApprovalReplacesTheOldToken) {
  Pairing pairing;
  Answered first, second;
  pairing.Request("https://a.example", first.Recorder());
  pairing.Approve("https://a.example");
  pairing.Request("https://a.example", second.Recorder());
  pairing.Approve("https://a.example");
  ASSERT_EQ(first.outcomes.size(), 1u);
  ASSERT_EQ(second.outcomes.size(), 1u);
  EXPECT_NE(first.outcomes[0].second, second.outcomes[0].second);
  EXPECT_FALSE(pairing.TokenValid("https://a.example", first.outcomes[0].second));
  EXPECT_TRUE(pairing.TokenValid("https://a.example", second.outcomes[0].second));
}

TEST(Pairing, DenialCancelAndAFullWaitingRoomGiveNoToken) {
  Pairing pairing(2);
  Answered denied, cancelled, third;
  pairing.Request("https://a.example", denied.Recorder());
  const std::uint64_t id = pairing.Request("https://b.example", cancelled.Recorder()).id;
  EXPECT_EQ(pairing.Request("https://c.example", third.Recorder()).id, 0u);
  ASSERT_EQ(third.outcomes.size(), 1u);
  EXPECT_EQ(third.outcomes[0].first, PairOutcome::kTooMany);

  EXPECT_EQ(pairing.Deny("https://a.example").answered, 1u);
  ASSERT_EQ(denied.outcomes.size(), 1u);
  EXPECT_EQ(denied.outcomes[0].first, PairOutcome::kDenied);
  EXPECT_TRUE(pairing.Cancel(id));
  EXPECT_FALSE(pairing.Cancel(id));
  ASSERT_EQ(cancelled.outcomes.size(), 1u);
  EXPECT_EQ(cancelled.outcomes[0].first, PairOutcome::kExpired);
  // Answered requests are gone: a late approval finds nobody.
  EXPECT_EQ(pairing.Approve("https://b.example").kind, Pairing::Approval::Kind::kNone);
  EXPECT_FALSE(pairing.TokenValid("https://a.example", ""));
}

TEST(Pairing, OneOriginCannotFillTheWaitingRoom) {
  Pairing pairing;  // 8 in all, 2 of one origin
  Answered flood;
  for (int i = 0; i < 20; ++i) pairing.Request("https://a.example", flood.Recorder());
  EXPECT_EQ(pairing.Waiting().size(), 2u);
  ASSERT_EQ(flood.outcomes.size(), 18u);
  EXPECT_EQ(flood.outcomes[0].first, PairOutcome::kTooMany);
  Answered page;
  const WaitingRequest request = pairing.Request("https://b.example", page.Recorder());
  ASSERT_NE(request.id, 0u);
  EXPECT_EQ(pairing.Approve("https://b.example").kind, Pairing::Approval::Kind::kApproved);
  ASSERT_EQ(page.outcomes.size(), 1u);
  EXPECT_EQ(page.outcomes[0].first, PairOutcome::kApproved);
}

// The prompt ----------------------------------------------------------------------------------

TEST(Prompt, ShowsOneRequestAtATimeAndTheAnswerGoesToTheOneShown) {
  Pairing pairing;
  std::string screen;
  Prompt prompt(pairing, [&](const std::string& text) { screen += text; });
  pairing.OnRequest([&](const WaitingRequest& request) { prompt.Requested(request); });
  Answered b, a;
  const WaitingRequest first = pairing.Request("https://b.example", b.Recorder());
  const WaitingRequest second = pairing.Request("https://a.example", a.Recorder());
  // The question on screen is still the first request's, with its code.
  const std::size_t question = screen.rfind("Allow ");
  ASSERT_NE(question, std::string::npos);
  EXPECT_NE(screen.find("https://b.example", question), std::string::npos) << screen;
  EXPECT_NE(screen.find(first.code, question), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Allow https://a.example"), std::string::npos) << screen;

  screen.clear();
  prompt.Answer("y");
  ASSERT_EQ(b.outcomes.size(), 1u);
  EXPECT_EQ(b.outcomes[0].first, PairOutcome::kApproved);
  EXPECT_TRUE(a.outcomes.empty());
  // Then the next one is asked.
  EXPECT_NE(screen.find("Allow https://a.example"), std::string::npos) << screen;
  EXPECT_NE(screen.find(second.code), std::string::npos) << screen;

  // The request shown went away (its page closed): a late "y" approves nothing, not the next.
  Answered c;
  pairing.Request("https://c.example", c.Recorder());
  ASSERT_TRUE(pairing.Cancel(second.id));
  screen.clear();
  prompt.Answer("y");
  EXPECT_NE(screen.find("no longer waiting"), std::string::npos) << screen;
  ASSERT_EQ(a.outcomes.size(), 1u);
  EXPECT_EQ(a.outcomes[0].first, PairOutcome::kExpired);
  EXPECT_TRUE(c.outcomes.empty());
  EXPECT_NE(screen.find("Allow https://c.example"), std::string::npos) << screen;
  prompt.Answer("n");
  ASSERT_EQ(c.outcomes.size(), 1u);
  EXPECT_EQ(c.outcomes[0].first, PairOutcome::kDenied);
}

// Request shapes ------------------------------------------------------------------------------

struct BadRequest {
  const char* text;
  const char* code;
};

TEST(RequestShape, MalformedRequestsAreRefusedWithAReason) {
  const BadRequest cases[] = {
      {"", "bad_request"},
      {"not json", "bad_request"},
      {"[1,2]", "bad_request"},
      {R"({"id":[1],"method":"c_GetDllVersion"})", "bad_request"},
      {R"({"id":1})", "bad_request"},
      {R"({"id":1,"method":5})", "bad_request"},
      {R"({"id":1,"method":"c_GetDllVersion","params":{"a":1}})", "bad_request"},
      {R"({"id":1,"put":"psVer"})", "bad_request"},
  };
  for (const BadRequest& c : cases) {
    Json error;
    EXPECT_FALSE(ParseRequest(c.text, &error).has_value()) << c.text;
    EXPECT_EQ(error["error"]["code"], c.code) << c.text;
  }
}

// As deep as a message within the size limit can nest: refused, not a stack overflow.
TEST(RequestShape, DeepNestingIsRefusedWhereverItIs) {
  const std::string deep = std::string(32000, '[') + std::string(32000, ']');
  for (const std::string& text : {R"({"id":1,"method":"aaa","params":)" + deep + "}",
                                  R"({"id":1,"put":"psVer","value":)" + deep + "}",
                                  R"({"id":1,"get":"psVer","other":)" + deep + "}"}) {
    Json error;
    EXPECT_FALSE(ParseRequest(text, &error).has_value()) << text.substr(0, 40);
    EXPECT_EQ(error["error"]["code"], "bad_request");
  }
  // Brackets inside texts are no nesting; a little nesting is still a request.
  const std::string brackets = std::string(100, '[') + R"(\"{)" + std::string(100, '{');
  Json error;
  auto put = ParseRequest(R"({"id":1,"put":"psVer","value":")" + brackets + R"("})", &error);
  ASSERT_TRUE(put);
  EXPECT_EQ(put->value, brackets.substr(0, 100) + R"("{)" + brackets.substr(103));
  auto call = ParseRequest(R"({"id":1,"method":"aaa","params":[[[1]],{"a":[2]}]})", &error);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->params.size(), 2u);
}

TEST(RequestShape, KindsAndTheIdAsSent) {
  Json error;
  auto call = ParseRequest(R"({"id":"a7","token":"t","method":"m","params":[1,"x"]})", &error);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->kind, Request::Kind::kCall);
  EXPECT_EQ(call->id, "a7");
  EXPECT_EQ(call->token, "t");
  EXPECT_EQ(call->params, Json::array({1, "x"}));
  auto get = ParseRequest(R"({"id":2,"get":"IDname"})", &error);
  ASSERT_TRUE(get);
  EXPECT_EQ(get->kind, Request::Kind::kGet);
  auto put = ParseRequest(R"({"id":3,"put":"psVer","value":null})", &error);
  ASSERT_TRUE(put);
  EXPECT_EQ(put->kind, Request::Kind::kPut);
  auto pair = ParseRequest(R"({"id":4,"pair":true})", &error);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->kind, Request::Kind::kPair);
}

// Worker --------------------------------------------------------------------------------------

TEST(Worker, RunsInOrderRefusesPastTheLimitAndAnswersWaitingJobsOnStop) {
  Worker worker(std::make_unique<control::CMireq_GetCardInfoCtrl>(), 2);
  std::promise<void> running;
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  ASSERT_TRUE(worker.Submit([&](control::CMireq_GetCardInfoCtrl*) {
    running.set_value();
    open.wait();
  }));
  running.get_future().wait();  // the worker holds the gate job; the queue is empty

  std::vector<std::string> log;
  std::mutex log_mutex;
  auto job = [&](std::string name) {
    return [&, name](control::CMireq_GetCardInfoCtrl* control) {
      std::lock_guard lock(log_mutex);
      log.push_back(name + (control != nullptr ? " ran" : " dropped"));
    };
  };
  EXPECT_EQ(worker.Submit(job("first"))->position, 1u);
  EXPECT_EQ(worker.Submit(job("second"))->position, 2u);
  EXPECT_FALSE(worker.Submit(job("third")));
  gate.set_value();
  std::promise<void> done;
  while (!worker.Submit([&](control::CMireq_GetCardInfoCtrl*) { done.set_value(); })) {
    std::this_thread::yield();  // the queue drains as the worker runs
  }
  done.get_future().wait();
  EXPECT_EQ(log, (std::vector<std::string>{"first ran", "second ran"}));

  // Stopped while jobs wait: each still hears about it.
  std::promise<void> running2;
  std::promise<void> gate2;
  std::shared_future<void> open2 = gate2.get_future().share();
  ASSERT_TRUE(worker.Submit([&](control::CMireq_GetCardInfoCtrl*) {
    running2.set_value();
    open2.wait();
  }));
  running2.get_future().wait();
  ASSERT_TRUE(worker.Submit(job("late")));
  std::thread stopper([&] { worker.Stop(); });
  // Stop hands the waiting job nullptr before it joins, so the log shows it while the gate
  // job is still running.
  for (;;) {
    {
      std::lock_guard lock(log_mutex);
      if (log.size() == 3) break;
    }
    std::this_thread::yield();
  }
  gate2.set_value();
  stopper.join();
  EXPECT_EQ(log.back(), "late dropped");
  EXPECT_FALSE(worker.Submit(job("after")));
}

TEST(Worker, ACancelledCallLeavesTheQueueOrHasItsWaitsCutAndTouchesNoOtherCall) {
  Worker worker(std::make_unique<control::CMireq_GetCardInfoCtrl>(), 4);
  std::promise<void> running;
  std::atomic<bool> cancelled_seen{false};
  // The running call waits as a module wait would: until its wait is cut short.
  const std::optional<Worker::Queued> held = worker.Submit([&](control::CMireq_GetCardInfoCtrl*) {
    running.set_value();
    while (!link::CallCancelled()) std::this_thread::yield();
    cancelled_seen = true;
  });
  ASSERT_TRUE(held);
  running.get_future().wait();
  auto owner = std::make_shared<int>(0);
  bool queued_ran = false;
  const std::optional<Worker::Queued> queued =
      worker.Submit([&, owner](control::CMireq_GetCardInfoCtrl*) { queued_ran = true; });
  ASSERT_TRUE(queued);
  EXPECT_EQ(owner.use_count(), 2);
  // A queued call whose caller left is dropped at once, unrun.
  EXPECT_TRUE(worker.Cancel(queued->ticket));
  EXPECT_EQ(owner.use_count(), 1);
  EXPECT_FALSE(worker.Cancel(queued->ticket));
  std::promise<bool> next_saw_cancel;
  ASSERT_TRUE(worker.Submit(
      [&](control::CMireq_GetCardInfoCtrl*) { next_saw_cancel.set_value(link::CallCancelled()); }));
  EXPECT_TRUE(worker.Cancel(held->ticket));
  // The next call starts with no cancel of its own.
  EXPECT_FALSE(next_saw_cancel.get_future().get());
  EXPECT_TRUE(cancelled_seen);
  EXPECT_FALSE(queued_ran);
  EXPECT_FALSE(worker.Cancel(held->ticket));
  // Outside the worker nothing is armed: a cancel requested there changes no wait.
  link::RequestCallCancel();
  EXPECT_FALSE(link::CallCancelled());
  EXPECT_EQ(link::CancelSlice(5000), 5000);
}

}  // namespace
}  // namespace mireq::bridge
