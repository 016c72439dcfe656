#include "sim/simulator.h"

#include <string_view>

namespace mireq::sim {

namespace {

// Frames with a start and end character read best as their printable middle.
std::string ShowBytes(Family family, const Bytes& bytes) {
  // Two bytes are the least that have a middle; with fewer, the range from begin + 1 to end - 1
  // would be invalid.
  const bool text_frame =
      (family == Family::kNibble || family == Family::kHex) && bytes.size() >= 2;
  if (!text_frame) return SpacedHex(bytes);
  std::string out;
  out +=
      family == Family::kNibble ? "STX " : std::string(1, static_cast<char>(bytes.front())) + " ";
  out.append(bytes.begin() + 1, bytes.end() - 1);
  out += family == Family::kNibble ? " ETX" : " M";
  return out;
}

}  // namespace

std::string DescribeEvent(const Event& event) {
  if (event.direction == Event::Direction::kChange) return "   " + event.handler;
  const bool heard = event.direction == Event::Direction::kHeard;
  std::string line = heard ? "<- " : "-> ";
  line += event.line_rate ? std::to_string(event.line_rate) : std::string("hid");
  line += ' ';
  line += FamilyName(event.family);
  line += "  ";
  line += ShowBytes(event.family, event.bytes);
  if (heard) {
    line += "  ";
    line += DispositionName(event.disposition);
    if (!event.handler.empty()) line += " (" + event.handler + ")";
  }
  return line;
}

Simulator::Simulator(int rate) {
  reader_.state().rate = rate;
}

int Simulator::Rate() {
  std::lock_guard lock(mutex_);
  return reader_.state().rate;
}

int Simulator::RateOnceAt(int rate, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  heard_changed_.wait_for(lock, limit, [&] { return reader_.state().rate == rate; });
  return reader_.state().rate;
}

void Simulator::SetRate(int rate) {
  std::lock_guard lock(mutex_);
  reader_.state().rate = rate;
}

void Simulator::SetFaults(const Faults& faults) {
  std::lock_guard lock(mutex_);
  reader_.faults() = faults;
}

void Simulator::ReleaseHeld() {
  {
    std::lock_guard lock(mutex_);
    // Counted before the wakers run, so a woken transport that asks Releases sees the new number.
    ++releases_;
  }
  // Not under mutex_: a transport's waker takes the transport's own lock, and transports call
  // in here while holding it.
  std::lock_guard lock(wakers_mutex_);
  // The wakers run under wakers_mutex_, so one that adds or removes a waker here would deadlock.
  for (auto& [id, wake] : wakers_) wake();
}

unsigned Simulator::Releases() {
  std::lock_guard lock(mutex_);
  return releases_;
}

int Simulator::AddWaker(std::function<void()> wake) {
  std::lock_guard lock(wakers_mutex_);
  wakers_.emplace_back(next_waker_, std::move(wake));
  return next_waker_++;
}

void Simulator::RemoveWaker(int id) {
  std::lock_guard lock(wakers_mutex_);
  // Once this returns, the waker is not running and will not be called again, so what it refers to
  // may be destroyed.
  std::erase_if(wakers_, [id](const auto& w) { return w.first == id; });
}

std::vector<ScannedFrame> Simulator::Scan(FrameScanner& scanner,
                                          std::span<const std::uint8_t> bytes) {
  // The lock covers the reader's recognizer list, which WithReader can change; the scanner itself
  // belongs to the caller.
  std::lock_guard lock(mutex_);
  return scanner.Feed(bytes, reader_.recognizers());
}

Outcome Simulator::Take(ScannedFrame frame, std::optional<int> line_rate) {
  std::lock_guard lock(mutex_);
  Outcome outcome = reader_.Take(frame, line_rate);
  // Read under the same lock as the reader's answer, so a release that comes later shows as a
  // higher count than this one.
  outcome.releases_before = releases_;
  Record({Event::Direction::kHeard, frame.family, std::move(frame.wire), line_rate.value_or(0),
          outcome.disposition, outcome.handler});
  return outcome;
}

void Simulator::Sent(Bytes bytes, Family family, int line_rate,
                     const std::function<void(ReaderState&)>& after_sent) {
  std::lock_guard lock(mutex_);
  // Recorded before after_sent runs, so that a rate change is logged after the reply that caused
  // it, with the reply still at its old rate.
  Record(
      {Event::Direction::kSent, family, std::move(bytes), line_rate, Disposition::kAnswered, {}});
  if (!after_sent) return;
  const int rate = reader_.state().rate;
  // Runs with mutex_ held: after_sent must work on the state it is given and not call the
  // simulator's locking methods.
  after_sent(reader_.state());
  if (reader_.state().rate != rate) {
    Record({Event::Direction::kChange,
            Family::kNoise,
            {},
            reader_.state().rate,
            Disposition::kAnswered,
            "reader now at " + std::to_string(reader_.state().rate)});
  }
}

std::vector<Event> Simulator::Events() {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<Event> Simulator::Heard() {
  std::lock_guard lock(mutex_);
  return HeardLocked();
}

std::vector<Event> Simulator::HeardAtLeast(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The count is checked before waiting and after each wakeup, so frames already heard are not
  // missed. On timeout the caller gets what there is, which may be fewer than count.
  heard_changed_.wait_for(lock, limit, [&] { return heard_count_ >= count; });
  return HeardLocked();
}

std::vector<Event> Simulator::HeardLocked() const {
  std::vector<Event> heard;
  for (const Event& e : events_) {
    if (e.direction == Event::Direction::kHeard) heard.push_back(e);
  }
  return heard;
}

Bytes Simulator::ReceivedBytes() {
  std::lock_guard lock(mutex_);
  Bytes bytes;
  for (const Event& e : events_) {
    if (e.direction == Event::Direction::kHeard) {
      bytes.insert(bytes.end(), e.bytes.begin(), e.bytes.end());
    }
  }
  return bytes;
}

void Simulator::ClearRecording() {
  std::lock_guard lock(mutex_);
  events_.clear();
  // Reset together with the events, so HeardAtLeast counts from the last clearing.
  heard_count_ = 0;
}

void Simulator::OnEvent(std::function<void(const Event&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void Simulator::Record(Event event) {
  if (listener_) listener_(event);
  const bool heard = event.direction == Event::Direction::kHeard;
  events_.push_back(std::move(event));
  if (heard) ++heard_count_;
  if (heard || event.direction == Event::Direction::kChange) heard_changed_.notify_all();
}

}  // namespace mireq::sim
