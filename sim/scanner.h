// Cuts the byte stream the reader hears into frames. Each frame family has a recognizer that
// looks at the pending bytes; later command sets add recognizers of their own (version queries,
// the stripe escape protocol) without touching the scanner.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "sim/wire.h"

namespace mireq::sim {

struct Scan {
  enum Kind { kNotMine, kNeedMore, kFrame };
  Kind kind = kNotMine;
  std::size_t length = 0;  // bytes of the frame when kind is kFrame
};

// Looks at the bytes from the start of a would-be frame.
using Recognizer = std::function<Scan(std::span<const std::uint8_t> pending)>;

struct RecognizerEntry {
  Family family;
  Recognizer recognizer;
};

struct ScannedFrame {
  Family family = Family::kNoise;
  Bytes wire;
};

class FrameScanner {
 public:
  FrameScanner();  // knows the nibble, raw, hex, ID module and extension-switch frames

  // Appends bytes and returns every frame they complete, in order. Bytes that start no frame
  // come out as one noise frame per run. extra: recognizers of command sets, tried first.
  std::vector<ScannedFrame> Feed(std::span<const std::uint8_t> bytes,
                                 std::span<const RecognizerEntry> extra = {});

  // Gives up on a frame that never completed (the line went quiet): its bytes come out as noise.
  std::vector<ScannedFrame> Flush();

  bool HasPending() const { return !pending_.empty(); }

 private:
  std::vector<RecognizerEntry> recognizers_;
  Bytes pending_;
  Bytes noise_;
};

// The built-in recognizers, usable on their own.
Scan ScanNibbleFrame(std::span<const std::uint8_t> pending);
Scan ScanRawFrame(std::span<const std::uint8_t> pending);
Scan ScanHexFrame(std::span<const std::uint8_t> pending);
Scan ScanIdModuleFrame(std::span<const std::uint8_t> pending);
Scan ScanExtensionSwitch(std::span<const std::uint8_t> pending);

}  // namespace mireq::sim
