#include "sim/device_queries.h"

#include <algorithm>
#include <array>

namespace mireq::sim {
namespace {

Bytes ToBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Module version queries: ESC 'V', ESC 'd' CR LF, ESC 'B' 'V', ESC 'T' 'V'.
const std::array<Bytes, 4> kVersionQueries = {Bytes{kEsc, 'V'}, Bytes{kEsc, 'd', 0x0D, 0x0A},
                                              Bytes{kEsc, 'B', 'V'}, Bytes{kEsc, 'T', 'V'}};

Scan ScanVersionQuery(std::span<const std::uint8_t> pending) {
  bool prefix_of_one = false;
  for (const Bytes& query : kVersionQueries) {
    const std::size_t n = std::min(query.size(), pending.size());
    if (!std::equal(query.begin(), query.begin() + n, pending.begin())) continue;
    if (pending.size() >= query.size()) return {Scan::kFrame, query.size()};
    prefix_of_one = true;
  }
  return {prefix_of_one ? Scan::kNeedMore : Scan::kNotMine, 0};
}

Handler VerbatimReply(Bytes bytes) {
  return [bytes = std::move(bytes)](ReaderState&, const Command&) -> std::optional<Reply> {
    return Reply::Verbatim(bytes);
  };
}

// Body 31 11 00: status 00 00 and the version text.
std::optional<Reply> FirmwareVersion(ReaderState&, const Command&) {
  const Bytes version = ToBytes(kFirmwareVersion);
  return Reply::Status(0x00, 0x00, version);
}

// Body 31 13 duration interval times.
std::optional<Reply> Beep(ReaderState&, const Command& command) {
  if (command.body.size() != 5) return Reply::Status(0xFF, 0x01);
  return Reply::Status(0x00, 0x00);
}

// ID module body 60 FF code: the module always answers 00 00 90.
std::optional<Reply> IdModuleBaud(ReaderState&, const Command& command) {
  if (command.body.size() != 3) return std::nullopt;
  Reply reply;
  reply.body = {0x00, 0x00, 0x90};
  return reply;
}

// Hex frame command 0x22: status 00 and ten version characters.
std::optional<Reply> IcModuleVersion(ReaderState&, const Command&) {
  Reply reply;
  reply.body.assign(kIcVersion.size() + 1, 0x00);
  std::copy(kIcVersion.begin(), kIcVersion.end(), reply.body.begin() + 1);
  return reply;
}

Bytes Framed(std::uint8_t start, std::string_view text, std::uint8_t end) {
  Bytes bytes(text.size() + 2);
  bytes.front() = start;
  std::copy(text.begin(), text.end(), bytes.begin() + 1);
  bytes.back() = end;
  return bytes;
}

}  // namespace

void RegisterDeviceQueries(Reader& reader) {
  reader.AddRecognizer(Family::kEscape, ScanVersionQuery);
  CommandTable& table = reader.commands();
  table.AddBody({0x31, 0x11, 0x00}, FirmwareVersion, "firmware version");
  table.AddBody({0x31, 0x13}, Beep, "beep");
  table.Add(Family::kIdModule, {0x60, 0xFF}, IdModuleBaud, "ID module baud rate");
  table.Add(Family::kHex, {0x22}, IcModuleVersion, "IC module version");
  // FJ: nibble body 32 56 00 00; 12 bytes back, the version in bytes 1 to 10.
  table.Add(Family::kNibble, {0x32, 0x56, 0x00, 0x00},
            VerbatimReply(Framed(kStx, kFjVersion, kEtx)), "FJ module version");
  // CK and MM answer their ten characters bare; CARD between STX and ETX; ZW between ESCs.
  table.Add(Family::kEscape, kVersionQueries[0], VerbatimReply(ToBytes(kCkVersion)),
            "CK module version");
  table.Add(Family::kEscape, kVersionQueries[1], VerbatimReply(ToBytes(kMmVersion)),
            "MM module version");
  table.Add(Family::kEscape, kVersionQueries[2], VerbatimReply(Framed(kStx, kCardVersion, kEtx)),
            "CARD module version");
  table.Add(Family::kEscape, kVersionQueries[3], VerbatimReply(Framed(kEsc, kZwVersion, kEsc)),
            "ZW module version");
}

}  // namespace mireq::sim
