// Who keeps a connection slot and who is pushed out, and when each kind of connection times out,
// on a clock the test moves.
#include <gtest/gtest.h>

#include <vector>

#include "connection_table.h"

namespace mireq::bridge {
namespace {

using Id = ConnectionTable::Id;

ConnectionTable::Limits SmallLimits() {
  ConnectionTable::Limits limits;
  limits.max_connections = 3;
  limits.request_ms = 5000;
  limits.idle_ms = 30000;
  limits.paired_idle_ms = 300000;
  return limits;
}

Id AdmitAt(ConnectionTable& table, std::int64_t now) {
  auto admission = table.Admit(now);
  EXPECT_TRUE(admission.has_value());
  return admission ? admission->id : 0;
}

void Answer(ConnectionTable& table, Id id, std::int64_t now) {
  table.StartWork(id);
  table.Sending(id, now);
  table.Idle(id, now);
}

TEST(ConnectionTable, AFullTablePushesOutTheOldestSilentConnectionFirst) {
  ConnectionTable table(SmallLimits());
  const Id idle = AdmitAt(table, 0);
  Answer(table, idle, 10);  // a whole request, answered: idle now, never paired
  const Id silent_old = AdmitAt(table, 20);
  const Id silent_new = AdmitAt(table, 30);

  // Silent ones go before one that finished a request, however old that one is.
  auto admission = table.Admit(40);
  ASSERT_TRUE(admission);
  EXPECT_EQ(admission->evicted, silent_old);
  const Id third = admission->id;
  admission = table.Admit(50);
  ASSERT_TRUE(admission);
  EXPECT_EQ(admission->evicted, silent_new);
  const Id fourth = admission->id;
  EXPECT_EQ(table.size(), 3u);

  // With no silent one left, the longest idle goes.
  Answer(table, third, 60);
  Answer(table, fourth, 70);
  admission = table.Admit(80);
  ASSERT_TRUE(admission);
  EXPECT_EQ(admission->evicted, idle);
  // A gone connection is no longer known; removing it again changes nothing.
  table.Remove(idle);
  EXPECT_EQ(table.size(), 3u);
}

TEST(ConnectionTable, ARequestArrivingRightNowIsSparedWhileAnotherCanGo) {
  ConnectionTable table(SmallLimits());
  const Id arriving = AdmitAt(table, 0);
  const Id silent = AdmitAt(table, 0);
  const Id also_arriving = AdmitAt(table, 0);
  auto admission = table.Admit(1, [&](Id id) { return id == arriving || id == also_arriving; });
  ASSERT_TRUE(admission);
  EXPECT_EQ(admission->evicted, silent);
  // When every one has bytes on their way, the oldest goes all the same.
  admission = table.Admit(2, [](Id) { return true; });
  ASSERT_TRUE(admission);
  EXPECT_EQ(admission->evicted, arriving);
}

TEST(ConnectionTable, PairedAndWorkingConnectionsAreNeverPushedOut) {
  ConnectionTable table(SmallLimits());
  const Id paired = AdmitAt(table, 0);
  table.StartWork(paired);
  table.MarkPaired(paired);
  table.Sending(paired, 1);
  table.Idle(paired, 1);
  const Id calling = AdmitAt(table, 2);
  table.StartWork(calling);  // a call or a pairing in flight
  const Id unpaired = AdmitAt(table, 3);
  table.StartWork(unpaired);
  table.Sending(unpaired, 4);
  table.Idle(unpaired, 4);

  auto admission = table.Admit(100);
  ASSERT_TRUE(admission);
  EXPECT_EQ(admission->evicted, unpaired);  // finished a request, but never paired
  const Id newcomer = admission->id;
  admission = table.Admit(200);
  ASSERT_TRUE(admission);
  EXPECT_EQ(admission->evicted, newcomer);
  table.StartWork(admission->id);
  // Every slot is paired or working: the next one is turned away, nobody is closed.
  EXPECT_FALSE(table.Admit(300).has_value());
  EXPECT_EQ(table.size(), 3u);
  table.EndWork(calling, 400);
  admission = table.Admit(500);
  ASSERT_TRUE(admission);
  EXPECT_EQ(admission->evicted, calling);
}

struct Timing {
  const char* what;
  void (*prepare)(ConnectionTable& table, Id id);  // at time 0
  std::int64_t open_until;                         // still there at open_until - 1
};

TEST(ConnectionTable, EachKindOfConnectionHasItsDeadline) {
  const Timing cases[] = {
      {"silent from the start", [](ConnectionTable&, Id) {}, 5000},
      {"a request on its way after an idle while",
       [](ConnectionTable& t, Id id) {
         t.StartWork(id);
         t.Sending(id, 0);
         t.Idle(id, 0);
         t.Receiving(id, 0);
       },
       5000},
      {"an answer on its way",
       [](ConnectionTable& t, Id id) {
         t.StartWork(id);
         t.Sending(id, 0);
       },
       5000},
      {"idle, never paired",
       [](ConnectionTable& t, Id id) {
         t.StartWork(id);
         t.EndWork(id, 0);
       },
       30000},
      {"idle after a message",
       [](ConnectionTable& t, Id id) {
         t.StartWork(id);
         t.EndWork(id, -20000);
         t.Activity(id, 0);
       },
       30000},
      {"idle, paired",
       [](ConnectionTable& t, Id id) {
         t.StartWork(id);
         t.MarkPaired(id);
         t.Sending(id, 0);
         t.Idle(id, 0);
       },
       300000},
      {"two calls, one ended",
       [](ConnectionTable& t, Id id) {
         t.StartWork(id);
         t.StartWork(id);
         t.EndWork(id, 0);
       },
       -1},
  };
  for (const Timing& c : cases) {
    ConnectionTable table(SmallLimits());
    const Id id = AdmitAt(table, 0);
    c.prepare(table, id);
    if (c.open_until < 0) {
      EXPECT_TRUE(table.Expired(1'000'000'000).empty()) << c.what;
      continue;
    }
    EXPECT_TRUE(table.Expired(c.open_until - 1).empty()) << c.what;
    EXPECT_EQ(table.Expired(c.open_until), std::vector<Id>{id}) << c.what;
    EXPECT_EQ(table.size(), 0u) << c.what;
  }
}

}  // namespace
}  // namespace mireq::bridge
