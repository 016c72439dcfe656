/*
 * Cuts a growing byte stream into frames by asking recognizers about the bytes from the current
 * position on. Feed appends to pending_ and walks through it: a recognized frame is cut out, an
 * unfinished one stops the walk until more bytes come, and a byte nobody claims moves to noise_.
 * Both buffers carry over between calls, so a scanner serves one stream. Flush ends the wait for
 * an unfinished frame.
 */
#include "sim/scanner.h"

#include <algorithm>

namespace mireq::sim {

namespace {

// Largest body the reader takes in one frame; anything longer is line noise.
constexpr std::size_t kMaxBody = 8192;

bool IsNibbleChar(std::uint8_t c) {
  return c >= 0x30 && c <= 0x3F;
}

// Length characters of nibble frames are read with the Hex rule, which takes nibble text too.
bool IsLengthChar(std::uint8_t c) {
  return IsNibbleChar(c) || IsHexDigit(c);
}

Scan NeedMore() {
  return {Scan::kNeedMore, 0};
}
Scan NotMine() {
  return {};
}
Scan FrameOf(std::size_t length) {
  return {Scan::kFrame, length};
}

}  // namespace

Scan ScanNibbleFrame(std::span<const std::uint8_t> p) {
  if (p.empty() || p[0] != kStx) return NotMine();
  if (p.size() < 2) return NeedMore();
  if (!IsNibbleChar(p[1])) return NotMine();  // a raw frame's length byte
  for (std::size_t i = 1; i < std::min<std::size_t>(p.size(), 5); ++i) {
    // Checks the length characters that have arrived, so a false start is dropped at once instead
    // of waiting for five bytes.
    if (!IsLengthChar(p[i])) return NotMine();
  }
  if (p.size() < 5) return NeedMore();
  const std::size_t body = DecodePair(p[1], p[2]) * 256u + DecodePair(p[3], p[4]);
  if (body > kMaxBody) return NotMine();
  // Body bytes take two characters each; the other eight are STX, four length characters, two
  // check characters and ETX. Length 0004 gives 2 * 4 + 8 = 16 bytes.
  const std::size_t total = 2 * body + 8;
  if (p.size() < total) return NeedMore();
  // A wrong end byte rejects the whole candidate; Feed then drops just its first byte and looks
  // again from the next one.
  return p[total - 1] == kEtx ? FrameOf(total) : NotMine();
}

Scan ScanRawFrame(std::span<const std::uint8_t> p) {
  if (p.empty() || p[0] != kStx) return NotMine();
  if (p.size() < 2) return NeedMore();
  // Keeps raw and nibble frames apart. No raw frame is lost: a high length byte of 0x30 or more
  // means at least 12288 bytes, above kMaxBody.
  if (IsNibbleChar(p[1])) return NotMine();
  if (p.size() < 3) return NeedMore();
  const std::size_t body = p[1] * 256u + p[2];
  if (body > kMaxBody) return NotMine();
  const std::size_t total = body + 5;
  if (p.size() < total) return NeedMore();
  return p[total - 1] == kEtx ? FrameOf(total) : NotMine();
}

Scan ScanHexFrame(std::span<const std::uint8_t> p) {
  if (p.empty() || (p[0] != '&' && p[0] != '(')) return NotMine();
  for (std::size_t i = 1; i < std::min<std::size_t>(p.size(), 5); ++i) {
    if (!IsHexDigit(p[i])) return NotMine();
  }
  if (p.size() < 5) return NeedMore();
  const std::size_t data = DecodePair(p[3], p[4]);
  const std::size_t total = 2 * data + 8;
  // Leaves out the last position, where 'M' belongs, as it is no hex digit. The check characters
  // before it are covered.
  const std::size_t seen = std::min(p.size(), total - 1);
  for (std::size_t i = 5; i < seen; ++i) {
    if (!IsHexDigit(p[i])) return NotMine();
  }
  if (p.size() < total) return NeedMore();
  return p[total - 1] == 'M' ? FrameOf(total) : NotMine();
}

Scan ScanIdModuleFrame(std::span<const std::uint8_t> p) {
  static constexpr std::uint8_t kPreamble[] = {0xAA, 0xAA, 0xAA, 0x96, 0x69};
  const std::size_t seen = std::min(p.size(), sizeof kPreamble);
  // Compares as much of the preamble as is there, so a lone 0xAA waits for more.
  if (!std::equal(p.begin(), p.begin() + seen, kPreamble)) return NotMine();
  if (p.size() < 7) return NeedMore();
  const std::size_t length = p[5] * 256u + p[6];  // body and check
  if (length == 0 || length > kMaxBody) return NotMine();
  // No end byte closes this frame; the length alone decides where it stops.
  const std::size_t total = 7 + length;
  return p.size() < total ? NeedMore() : FrameOf(total);
}

Scan ScanExtensionSwitch(std::span<const std::uint8_t> p) {
  if (p.empty() || p[0] != kEsc) return NotMine();
  if (p.size() < 2) return NeedMore();
  if (p[1] != '%') return NotMine();
  return p.size() < 3 ? NeedMore() : FrameOf(3);
}

FrameScanner::FrameScanner()
    : recognizers_{{Family::kExtensionSwitch, ScanExtensionSwitch},
                   {Family::kNibble, ScanNibbleFrame},
                   {Family::kRaw, ScanRawFrame},
                   {Family::kHex, ScanHexFrame},
                   {Family::kIdModule, ScanIdModuleFrame}} {}

std::vector<ScannedFrame> FrameScanner::Feed(std::span<const std::uint8_t> bytes,
                                             std::span<const RecognizerEntry> extra) {
  std::vector<ScannedFrame> frames;
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  std::size_t start = 0;
  auto emit_noise = [&] {
    if (!noise_.empty()) frames.push_back({Family::kNoise, std::move(noise_)});
    noise_.clear();
  };
  while (start < pending_.size()) {
    const std::span<const std::uint8_t> view(pending_.data() + start, pending_.size() - start);
    bool need_more = false;
    bool matched = false;
    auto try_entry = [&](const RecognizerEntry& entry) {
      const Scan scan = entry.recognizer(view);
      // A zero length would keep the loop at the same place forever, and one beyond the view would
      // copy bytes that are not there.
      if (scan.kind == Scan::kFrame && scan.length > 0 && scan.length <= view.size()) {
        emit_noise();
        frames.push_back({entry.family, Bytes(view.begin(), view.begin() + scan.length)});
        start += scan.length;
        matched = true;
      }
      // Waiting does not end the round: a later recognizer that has a complete frame still wins.
      need_more = need_more || scan.kind == Scan::kNeedMore;
    };
    for (const RecognizerEntry& entry : extra) {
      if (!matched) try_entry(entry);
    }
    for (const RecognizerEntry& entry : recognizers_) {
      if (!matched) try_entry(entry);
    }
    if (matched) continue;
    if (need_more) break;
    noise_.push_back(view[0]);
    ++start;
  }
  // Erased only after the loop, because view points into pending_.
  pending_.erase(pending_.begin(), pending_.begin() + start);
  // Noise is held back while a frame is unfinished, since that frame's bytes may yet join the run.
  // Feeding 0x00 and STX returns nothing; both bytes stay until the next call.
  if (pending_.empty()) emit_noise();
  return frames;
}

std::vector<ScannedFrame> FrameScanner::Flush() {
  // Older noise goes first to keep stream order. The pending bytes are not searched again for
  // frames inside them.
  noise_.insert(noise_.end(), pending_.begin(), pending_.end());
  pending_.clear();
  std::vector<ScannedFrame> frames;
  if (!noise_.empty()) frames.push_back({Family::kNoise, std::move(noise_)});
  noise_.clear();
  return frames;
}

}  // namespace mireq::sim
