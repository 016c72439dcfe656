// Who holds the bridge's connection slots, and until when. Every peer on loopback has the same
// address, so nothing can be counted per peer; instead a connection earns its place:
//  - one that has not yet sent a complete request has a short deadline, and is the first to be
//    pushed out (oldest first) when the table is full and another connection arrives;
//  - one that finished a request but never carried a valid token goes next (longest idle
//    first), and closes after a while with nothing to say;
//  - one that carried a valid token (a paired page) is never pushed out for a newcomer; it
//    closes only after a longer idle time.
// A connection with a call or a pairing in flight has no deadline and is never pushed out.
// Pure bookkeeping on the caller's clock (milliseconds); the server closes what it names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace mireq::bridge {

class ConnectionTable {
 public:
  using Id = std::uint64_t;

  struct Limits {
    std::size_t max_connections = 1024;
    std::int64_t request_ms = 5000;  // a request (or an answer) on its way, whole
    std::int64_t idle_ms = 30000;    // nothing to say, never paired
    std::int64_t paired_idle_ms = 300000;
  };

  explicit ConnectionTable(Limits limits) : limits_(limits) {}

  struct Admission {
    Id id = 0;       // the new connection's
    Id evicted = 0;  // the connection to close to make room (0: there was room); already gone
                     // from the table
  };
  // Says whether a connection has bytes on their way that the server has not read yet (a
  // request arriving this very moment).
  using Arriving = std::function<bool(Id id)>;

  // A new connection at now, with the request deadline. nullopt when the table is full of
  // connections that keep their place (the new one is to be closed). Among those that may be
  // pushed out, one with a request arriving is spared while another one can go (the first few
  // in order are asked).
  std::optional<Admission> Admit(std::int64_t now, const Arriving& arriving = {});
  void Remove(Id id);

  // The first bytes of a request arrived: it must be whole within the request deadline.
  void Receiving(Id id, std::int64_t now);
  // A complete request or message started work (a call, a pairing, a WebSocket handshake); no
  // deadline until every such work ended.
  void StartWork(Id id);
  // One piece of work ended; with none left the idle time-out runs from now.
  void EndWork(Id id, std::int64_t now);
  // A WebSocket message arrived: the idle time-out starts again (when no work runs).
  void Activity(Id id, std::int64_t now);
  // An HTTP answer is being written: it must be out within the request deadline.
  void Sending(Id id, std::int64_t now);
  // Waiting for the next request on a kept-alive connection.
  void Idle(Id id, std::int64_t now);
  // A valid token came on the connection.
  void MarkPaired(Id id);

  // Removes and returns the connections whose deadline is at or before now.
  std::vector<Id> Expired(std::int64_t now);

  std::size_t size() const { return entries_.size(); }

 private:
  static constexpr std::int64_t kNever = INT64_MAX;

  struct Entry {
    bool completed = false;  // a whole request came on it
    bool paired = false;
    int working = 0;
    std::int64_t deadline = kNever;
    std::int64_t since = 0;  // last change, for the eviction order
  };

  Entry* Find(Id id);
  void StartIdle(Entry& entry, std::int64_t now);
  // The connection to push out for a newcomer, or entries_.end().
  std::map<Id, Entry>::iterator Victim(const Arriving& arriving);

  Limits limits_;
  std::map<Id, Entry> entries_;  // by id, which grows with each connection: oldest first
  Id next_id_ = 1;
};

}  // namespace mireq::bridge
