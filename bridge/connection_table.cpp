#include "connection_table.h"

#include <algorithm>
#include <tuple>

namespace mireq::bridge {

std::optional<ConnectionTable::Admission> ConnectionTable::Admit(std::int64_t now,
                                                                 const Arriving& arriving) {
  Admission admission;
  if (entries_.size() >= limits_.max_connections) {
    auto victim = Victim(arriving);
    if (victim == entries_.end()) return std::nullopt;
    admission.evicted = victim->first;
    entries_.erase(victim);
  }
  admission.id = next_id_++;
  Entry entry;
  entry.deadline = now + limits_.request_ms;
  entry.since = now;
  entries_.emplace(admission.id, entry);
  return admission;
}

void ConnectionTable::Remove(Id id) {
  entries_.erase(id);
}

void ConnectionTable::Receiving(Id id, std::int64_t now) {
  if (Entry* entry = Find(id); entry != nullptr && entry->working == 0) {
    entry->deadline = now + limits_.request_ms;
    entry->since = now;
  }
}

void ConnectionTable::StartWork(Id id) {
  if (Entry* entry = Find(id)) {
    entry->completed = true;
    ++entry->working;
    entry->deadline = kNever;
  }
}

void ConnectionTable::EndWork(Id id, std::int64_t now) {
  Entry* entry = Find(id);
  if (entry == nullptr || entry->working == 0) return;
  if (--entry->working == 0) StartIdle(*entry, now);
}

void ConnectionTable::Activity(Id id, std::int64_t now) {
  if (Entry* entry = Find(id); entry != nullptr && entry->working == 0) StartIdle(*entry, now);
}

void ConnectionTable::Sending(Id id, std::int64_t now) {
  if (Entry* entry = Find(id)) {
    entry->working = 0;
    entry->deadline = now + limits_.request_ms;
    entry->since = now;
  }
}

void ConnectionTable::Idle(Id id, std::int64_t now) {
  if (Entry* entry = Find(id)) {
    entry->working = 0;
    StartIdle(*entry, now);
  }
}

void ConnectionTable::MarkPaired(Id id) {
  if (Entry* entry = Find(id)) entry->paired = true;
}

std::vector<ConnectionTable::Id> ConnectionTable::Expired(std::int64_t now) {
  std::vector<Id> expired;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.deadline <= now) {
      expired.push_back(it->first);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return expired;
}

ConnectionTable::Entry* ConnectionTable::Find(Id id) {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

void ConnectionTable::StartIdle(Entry& entry, std::int64_t now) {
  entry.deadline = now + (entry.paired ? limits_.paired_idle_ms : limits_.idle_ms);
  entry.since = now;
}

std::map<ConnectionTable::Id, ConnectionTable::Entry>::iterator ConnectionTable::Victim(
    const Arriving& arriving) {
  // Never a complete request before one that sent one; then the longest unchanged. One pass
  // each: this runs for every connection of a flood, over a full table.
  auto rank = [](const auto& it) {
    return std::make_tuple(it->second.completed, it->second.since, it->first);
  };
  constexpr int kMostSpared = 8;  // asking costs a system call each
  std::vector<Id> spared;
  auto first_choice = entries_.end();
  for (int round = 0; round <= kMostSpared; ++round) {
    auto best = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.paired || it->second.working > 0) continue;
      if (std::find(spared.begin(), spared.end(), it->first) != spared.end()) continue;
      if (best == entries_.end() || rank(it) < rank(best)) best = it;
    }
    if (best == entries_.end()) break;
    if (first_choice == entries_.end()) first_choice = best;
    if (!arriving || !arriving(best->first)) return best;
    spared.push_back(best->first);
  }
  // Every one asked about has a request arriving: the first choice goes all the same.
  return first_choice;
}

}  // namespace mireq::bridge
