// Several threads calling the module at once over one reader: every call's answer must be the
// one a single thread gets (a clean failure would show as a different answer too), and every
// thread must come back out of the module.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "threads/reader_on_both_links.h"

namespace mireq::testing {
namespace {

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 200;

using ManyThreads = ReaderOnBothLinks;

TEST_P(ManyThreads, EveryCallGetsTheAnswerOneThreadGets) {
  const std::vector<Call> calls = MixedCalls();
  std::vector<std::string> expected;
  for (const Call& call : calls) expected.push_back(call.run());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].name);
    ASSERT_EQ(calls[i].run(), expected[i]) << "not repeatable on one thread";
    ASSERT_EQ(expected[i].rfind("0:", 0) == 0 || expected[i].rfind("-11:", 0) == 0, true)
        << expected[i];
  }

  std::mutex mutex;
  std::vector<std::string> wrong;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  std::promise<void> all_done;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsPerThread; ++i) {
        // Each thread walks the calls from its own start, so different calls meet.
        const std::size_t k = static_cast<std::size_t>(t + i) % calls.size();
        const std::string got = calls[k].run();
        if (got != expected[k]) {
          std::lock_guard lock(mutex);
          if (wrong.size() < 10) {
            wrong.push_back("thread " + std::to_string(t) + " call " + std::to_string(i) + " " +
                            calls[k].name + ": " + got.substr(0, 80));
          }
        }
      }
      if (++done == kThreads) all_done.set_value();
    });
  }
  // A bound against a module that never lets a thread out, far above what the calls take.
  const bool finished =
      all_done.get_future().wait_for(std::chrono::seconds(90)) == std::future_status::ready;
  if (!finished) {
    ADD_FAILURE() << kThreads - done << " threads still inside the module";
    for (std::thread& thread : threads) thread.detach();
    std::_Exit(1);
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
  // Nothing left the line at another speed or the card in another state.
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].run(), expected[i]);
}

INSTANTIATE_TEST_SUITE_P(EveryRoute, ManyThreads,
                         ::testing::Values(Link::kSerial, Link::kHid, Link::kPcsc),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

}  // namespace
}  // namespace mireq::testing
