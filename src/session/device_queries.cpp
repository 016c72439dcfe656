#include "session/device_queries.h"

#include <algorithm>
#include <cstring>

#include "link/frame_codec.h"
#include "link/receivers.h"
#include "link/trace.h"

namespace mireq::session {
namespace {

// Text of the message boxes (GBK): "提示", "设备名称错误！".
constexpr std::string_view kNoticeTitle = "\xCC\xE1\xCA\xBE";
constexpr std::string_view kBadModuleName =
    "\xC9\xE8\xB1\xB8\xC3\xFB\xB3\xC6\xB4\xED\xCE\xF3\xA3\xA1";

// Body of the firmware version query: 31 11 00, as a raw frame.
constexpr std::array<std::uint8_t, 8> kFirmwareQuery = {0x02, 0x00, 0x03, 0x31,
                                                        0x11, 0x00, 0x20, 0x03};
constexpr std::uint8_t kBeepCommand[] = {0x31, 0x13};

constexpr std::int32_t kQueryTimeoutS = 1;
constexpr std::int32_t kModuleTimeoutS = 2;
constexpr std::size_t kIcReplySize = 28;
constexpr std::size_t kFjReplySize = 12;
// A delimited version reply is refused (-5) once it runs past this many characters.
constexpr std::size_t kDelimitedCapacity = 12;

Result OpenOnDemand(link::SerialLink& link, SerialTarget target) {
  if (link.IsOpen()) return MIREQ_OK;
  return link.Open(target.port, target.baud);
}

Result OpenHidOnDemand(link::HidLink& link) {
  if (!link.IsOpen()) link.Open();
  return link.IsOpen() ? MIREQ_OK : MIREQ_E_OPEN_PORT_FAILED;
}

std::uint8_t BeepCheck(std::uint8_t d, std::uint8_t i, std::uint8_t t) {
  return static_cast<std::uint8_t>(kBeepCommand[0] ^ kBeepCommand[1] ^ d ^ i ^ t);
}

// Reply of a module whose version comes as exactly 10 characters.
Result TakeTenCharacters(Result received, std::size_t length, std::span<const std::uint8_t> got,
                         std::span<std::uint8_t, kModuleVersionLength> version) {
  if (received != MIREQ_OK) return received;
  if (length != kModuleVersionLength) return MIREQ_E_TRANSMISSION_ERROR;
  std::copy_n(got.begin(), kModuleVersionLength, version.begin());
  return MIREQ_OK;
}

Result QueryModule(link::SerialLink& link, ReaderModule module, std::int32_t command_set,
                   std::span<std::uint8_t, kModuleVersionLength> version, bool& empty) {
  std::array<std::uint8_t, 32> got{};
  std::size_t length = 0;
  Result r = MIREQ_OK;
  empty = false;
  switch (module) {
    case ReaderModule::kCk:
    case ReaderModule::kMm: {
      static constexpr std::uint8_t kCk[] = {0x1B, 'V'};
      static constexpr std::uint8_t kMm[] = {0x1B, 'd', 0x0D, 0x0A};
      r = module == ReaderModule::kCk ? link.Write(kCk) : link.Write(kMm);
      if (r != MIREQ_OK) return r;
      r = link::ReceiveTextFrame(link, kModuleVersionLength, got, length, kModuleTimeoutS,
                                 link::kStxEtx, link::kFixedSizeOptions);
      return TakeTenCharacters(r, length, got, version);
    }
    case ReaderModule::kCardModule:
    case ReaderModule::kZw: {
      // CARD answers STX, 10 characters, ETX; ZW answers ESC, 10 characters, ESC. Neither can
      // be taken by the text frame receiver: for CARD its capacity of 10 counts the STX, so
      // the tenth character is never read; for ZW the first ESC ends the wait as an end
      // character before any start. Both are delimited here instead. CARD's reply is complete
      // with its tenth character, so a module that leaves out the ETX is still answered.
      static constexpr std::uint8_t kCard[] = {0x1B, 'B', 'V'};
      static constexpr std::uint8_t kZw[] = {0x1B, 'T', 'V'};
      const bool card = module == ReaderModule::kCardModule;
      r = card ? link.Write(kCard) : link.Write(kZw);
      if (r != MIREQ_OK) return r;
      const std::uint8_t start = card ? frame::kStx : frame::kEsc;
      const std::uint8_t end = card ? frame::kEtx : frame::kEsc;
      r = ReceiveDelimited(link, kDelimitedCapacity, got, length, kModuleTimeoutS, start, end,
                           card ? kModuleVersionLength : 0);
      return TakeTenCharacters(r, length, got, version);
    }
    case ReaderModule::kIcCard: {
      std::uint8_t start;
      if (command_set == kCommandSetNibble || command_set == kCommandSetParen) {
        start = frame::kHexStartParen;
      } else if (command_set == kCommandSetAmp) {
        start = frame::kHexStartAmp;
      } else {
        empty = true;
        return MIREQ_OK;
      }
      std::array<std::uint8_t, 16> command{};
      std::size_t command_length = 0;
      if ((r = frame::BuildHexFrame(start, frame::kHexModuleVersion, {}, command,
                                    command_length)) != MIREQ_OK) {
        return r;
      }
      if ((r = link.Write(std::span(command.data(), command_length))) != MIREQ_OK) return r;
      r = link::ReceiveCountedTwoSeconds(link, kIcReplySize, got, length);
      if (r != MIREQ_OK) return r;
      if (length != kIcReplySize) return MIREQ_E_TRANSMISSION_ERROR;
      return DecodeIcModuleVersion(std::span(got.data(), length), version);
    }
    case ReaderModule::kFj: {
      // Nibble frame of body 32 56 00 00: STX "00043256000064" ETX.
      std::array<std::uint8_t, frame::NibbleFrameSize(4) + 1> command{};
      std::size_t command_length = 0;
      static constexpr std::uint8_t kBody[] = {frame::kCardCommandPrefix, 0x56, 0x00, 0x00};
      if ((r = frame::BuildNibbleFrame(kBody, command, command_length)) != MIREQ_OK) return r;
      if ((r = link.Write(std::span(command.data(), command_length))) != MIREQ_OK) return r;
      r = link::ReceiveCountedTwoSeconds(link, kFjReplySize, got, length);
      if (r != MIREQ_OK) return r;
      if (length != kFjReplySize) return MIREQ_E_TRANSMISSION_ERROR;
      std::copy_n(got.begin() + 1, kModuleVersionLength, version.begin());
      return MIREQ_OK;
    }
    case ReaderModule::kUnknown:
      break;
  }
  empty = true;
  return MIREQ_OK;
}

void ShowFailure(platform::MessageBox& box, Result code) {
  char text[kResultTextSize];
  FormatResult(code, text);
  box.Show(text, kNoticeTitle);
}

}  // namespace

ReaderModule ModuleByName(std::string_view name) {
  struct Name {
    std::string_view upper, lower;
    ReaderModule module;
  };
  static constexpr Name kNames[] = {
      {"CK", "ck", ReaderModule::kCk}, {"IC", "ic", ReaderModule::kIcCard},
      {"FJ", "fj", ReaderModule::kFj}, {"ZW", "zw", ReaderModule::kZw},
      {"MM", "mm", ReaderModule::kMm}, {"CARD", "card", ReaderModule::kCardModule},
  };
  for (const Name& n : kNames) {
    if (name == n.upper || name == n.lower) return n.module;
  }
  return ReaderModule::kUnknown;
}

std::array<std::uint8_t, 18> SerialBeepFrame(std::uint8_t duration, std::uint8_t interval,
                                             std::uint8_t times) {
  const std::uint8_t body[] = {kBeepCommand[0], kBeepCommand[1],
                               duration,        interval,
                               times,           BeepCheck(duration, interval, times)};
  std::array<std::uint8_t, 18> out{};
  out[0] = frame::kStx;
  std::memcpy(&out[1], "0005", 4);
  frame::EncodeText(frame::TextMode::kHex, body, std::span(out).subspan(5, 12));
  out[17] = frame::kEtx;
  return out;
}

std::array<std::uint8_t, 10> HidBeepFrame(std::uint8_t duration, std::uint8_t interval,
                                          std::uint8_t times) {
  return {frame::kStx,
          0x00,
          0x05,
          kBeepCommand[0],
          kBeepCommand[1],
          duration,
          interval,
          times,
          BeepCheck(duration, interval, times),
          frame::kEtx};
}

Result DecodeIcModuleVersion(std::span<const std::uint8_t> reply,
                             std::span<std::uint8_t, kModuleVersionLength> version) {
  if (reply.size() != kIcReplySize) return MIREQ_E_TRANSMISSION_ERROR;
  std::array<std::uint8_t, 13> bytes{};
  std::size_t count = 0;
  const Result decoded =
      frame::DecodeText(frame::TextMode::kHex, reply.subspan(1, 26), bytes, count);
  if (decoded != MIREQ_OK) return decoded;
  if (bytes[0] != 0x00 || bytes[1] != 0x0A) return MIREQ_E_FIRMWARE_VERSION_FAILED;
  if (frame::XorCheck(std::span(bytes).subspan(1, 12)) != 0) return MIREQ_E_CHECK_BYTE_WRONG;
  std::copy_n(bytes.begin() + 2, kModuleVersionLength, version.begin());
  return MIREQ_OK;
}

Result ReceiveDelimited(link::ByteSource& port, std::size_t capacity, std::span<std::uint8_t> out,
                        std::size_t& length, std::int32_t timeout_s, std::uint8_t start,
                        std::uint8_t end, std::size_t complete_at) {
  std::fill_n(out.begin(), std::min<std::size_t>(4, out.size()), 0);
  if (!port.IsOpen()) return MIREQ_E_PORT_NOT_OPEN;
  if (out.data() == nullptr) return MIREQ_E_NULL_POINTER;
  if (out.size() < capacity) return MIREQ_E_BUFFER_TOO_SMALL;
  platform::Clock& clock = port.clock();
  const std::int64_t budget = timeout_s > 0 ? std::int64_t{timeout_s} * 1000 + 300 : 10000;
  const std::int64_t began = clock.NowMs();
  bool started = false;
  std::size_t stored = 0;
  std::array<std::uint8_t, 64> chunk;
  for (;;) {
    const std::int64_t remaining = budget - (clock.NowMs() - began);
    if (remaining <= 0) return MIREQ_E_REPLY_TIMEOUT;
    const platform::WaitResult waited = port.WaitReadable(remaining);
    // Never more than the reply can still hold, so nothing after it is taken from the port.
    const std::size_t room =
        complete_at > 0 ? complete_at - stored + (started ? 0 : 1) : chunk.size();
    const std::ptrdiff_t n = port.ReadQueued(std::span(chunk).first(std::min(room, chunk.size())));
    if (n <= 0) {
      // A port that hung up has nothing more to give.
      if (waited == platform::WaitResult::kHangUp) return MIREQ_E_REPLY_TIMEOUT;
      // A port that wakes without bytes (an error) must not make this spin.
      if (waited != platform::WaitResult::kTimeout) clock.SleepMs(1);
      continue;
    }
    for (std::ptrdiff_t k = 0; k < n; ++k) {
      const std::uint8_t b = chunk[static_cast<std::size_t>(k)];
      if (!started) {
        started = b == start;
        continue;
      }
      if (b == end) {
        trace::Frame("serial", trace::Direction::kReceived, out.first(stored));
        length = stored;
        return MIREQ_OK;
      }
      if (stored == capacity) return MIREQ_E_TRANSMISSION_ERROR;
      out[stored++] = b;
      if (stored == complete_at) {
        trace::Frame("serial", trace::Direction::kReceived, out.first(stored));
        length = stored;
        return MIREQ_OK;
      }
    }
  }
}

Result SerialSetIdModuleBaud(link::SerialLink& link, SerialTarget target, std::int32_t baud) {
  Result r = OpenOnDemand(link, target);
  if (r != MIREQ_OK) return r;
  const auto command = frame::IdModuleBaudFrame(baud);
  if ((r = link.Write(command)) != MIREQ_OK) return r;
  std::array<std::uint8_t, frame::kIdModuleBaudReply.size()> reply{};
  std::size_t length = 0;
  r = link::ReceiveTextFrame(link, reply.size(), reply, length, kQueryTimeoutS, link::kStxEtx,
                             link::kFixedSizeOptions);
  if (r != MIREQ_OK) return r;
  return reply == frame::kIdModuleBaudReply ? MIREQ_OK : MIREQ_E_CHECK_BYTE_WRONG;
}

Result SerialGetFirmwareVersion(link::SerialLink& link, SerialTarget target,
                                std::span<std::uint8_t, kFirmwareVersionSize> version,
                                std::int32_t& length) {
  Result r = OpenOnDemand(link, target);
  if (r != MIREQ_OK) return r;
  if ((r = link.Write(kFirmwareQuery)) != MIREQ_OK) return r;
  std::array<std::uint8_t, link::kShortRawCapacity> got{};
  std::size_t received = 0;
  if ((r = link::ReceiveShortRawFrame(link, got, received)) != MIREQ_OK) return r;
  std::fill_n(version.begin(), 4, 0);
  frame::Reply reply;
  r = frame::ParseRawReply(std::span(got.data(), received), version, reply);
  if (r != MIREQ_OK) return r;
  length = static_cast<std::int32_t>(reply.data_count & 0xFF);
  return frame::StatusOk(reply) ? MIREQ_OK : MIREQ_E_FIRMWARE_VERSION_FAILED;
}

Result SerialBeep(link::SerialLink& link, SerialTarget target, std::uint8_t duration,
                  std::uint8_t interval, std::uint8_t times) {
  Result r = OpenOnDemand(link, target);
  if (r != MIREQ_OK) return r;
  if ((r = link.Write(SerialBeepFrame(duration, interval, times))) != MIREQ_OK) return r;
  std::array<std::uint8_t, 255> text{};
  std::size_t length = 0;
  r = link::ReceiveTextFrame(link, text.size(), text, length, kQueryTimeoutS, link::kStxEtx,
                             link::kFrameOptions);
  if (r != MIREQ_OK) return r;
  std::array<std::uint8_t, 128> data{};
  frame::Reply reply;
  return frame::ParseNibbleReply(std::span(text.data(), length), data, reply);
}

Result SerialModuleVersion(link::SerialLink& link, std::int32_t port, std::int32_t baud,
                           std::string_view module_name, std::int32_t command_set,
                           std::span<std::uint8_t, kModuleVersionSize> version,
                           platform::MessageBox& box) {
  std::fill_n(version.begin(), 4, 0);
  link.Close();
  Result r = link.Open(port, baud);
  if (r != MIREQ_OK) {
    ShowFailure(box, r);
    return r;
  }
  const ReaderModule module = ModuleByName(module_name);
  std::array<std::uint8_t, kModuleVersionLength> got{};
  bool empty = true;
  if (module == ReaderModule::kUnknown) {
    box.Show(kBadModuleName, kNoticeTitle);
  } else {
    r = QueryModule(link, module, command_set, got, empty);
    if (r != MIREQ_OK) {
      ShowFailure(box, r);
      return r;
    }
  }
  std::fill(version.begin(), version.end(), 0);
  if (!empty) std::copy(got.begin(), got.end(), version.begin());
  return MIREQ_OK;
}

Result HidGetFirmwareVersion(link::HidLink& link,
                             std::span<std::uint8_t, kFirmwareVersionSize> version,
                             std::int32_t& length) {
  Result r = OpenHidOnDemand(link);
  if (r != MIREQ_OK) return r;
  std::array<std::uint8_t, link::hid::kReplyArea> reply{};
  std::size_t reply_length = 0;
  r = link::HidExchange(link, kFirmwareQuery, reply, reply_length, 0);
  if (r != MIREQ_OK) return r;
  link::hid::Reply parsed;
  r = link::hid::ParseReply(std::span(reply.data(), reply_length), parsed);
  if (r != MIREQ_OK) return r;
  if (parsed.data.size() > version.size()) return MIREQ_E_BUFFER_TOO_SMALL;
  std::copy(parsed.data.begin(), parsed.data.end(), version.begin());
  length = parsed.data_count;
  if (parsed.status[0] != 0 || parsed.status[1] != 0) return MIREQ_E_STATUS_NOT_ZERO;
  return MIREQ_OK;
}

Result HidBeep(link::HidLink& link, std::uint8_t duration, std::uint8_t interval,
               std::uint8_t times) {
  const Result r = OpenHidOnDemand(link);
  if (r != MIREQ_OK) return r;
  std::array<std::uint8_t, 64> reply{};
  std::size_t reply_length = 0;
  // The beeper sounds or not; the reader's answer changes nothing for the caller.
  (void)link::HidExchange(link, HidBeepFrame(duration, interval, times), reply, reply_length, 0);
  return MIREQ_OK;
}

}  // namespace mireq::session
