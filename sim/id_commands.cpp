// The ID card module: read card (32 50), read card with fingerprint data (D0 07), SAM identity
// (32 51) and card serial number (32 52). The same bodies come in raw frames (serial card
// reads, every HID command) and nibble frames (serial SAM and serial-number queries).
#include <algorithm>
#include <optional>

#include "sim/reader.h"

namespace mireq::sim {

namespace {

// Status of a read while no card lies on the reader: a short reply, as the module gives.
constexpr std::uint8_t kNoCardStatus = 0x80;

void PutBigEndian16(Bytes& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

template <typename T>
void PutLittleEndian(Bytes& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::optional<Reply> ReadCard(ReaderState& state, bool fingerprint) {
  const IdModuleState& id = state.id;
  if (!id.card) return Reply::Status(0x00, kNoCardStatus);
  const VirtualIdCard& card = *id.card;
  // In front of the text: 00 00 90, then the lengths of text, photo (and fingerprint data).
  Bytes data{0x00, 0x00, 0x90};
  PutBigEndian16(data, card.text.size());
  PutBigEndian16(data, card.photo.size());
  if (fingerprint) PutBigEndian16(data, card.fingerprint.size());
  data.resize(fingerprint ? 11 : 9, 0x00);
  data.insert(data.end(), card.text.begin(), card.text.end());
  data.insert(data.end(), card.photo.begin(), card.photo.end());
  if (fingerprint) data.insert(data.end(), card.fingerprint.begin(), card.fingerprint.end());
  data.resize(data.size() - std::min(id.card_data_short_by, data.size()));
  return Reply::Status(id.card_status[0], id.card_status[1], data);
}

std::optional<Reply> SamIdentity(ReaderState& state, const Command&) {
  const IdModuleState& id = state.id;
  Bytes data;
  PutLittleEndian(data, id.sam_main);
  PutLittleEndian(data, id.sam_sub);
  PutLittleEndian(data, id.sam_date);
  PutLittleEndian(data, id.sam_serial);
  PutLittleEndian(data, id.sam_number);
  return Reply::Status(0x00, 0x00, data);
}

std::optional<Reply> SerialNumber(ReaderState& state, const Command&) {
  const IdModuleState& id = state.id;
  if (!id.card) {
    static constexpr std::uint8_t kNotFound[] = {0x6A, 0x82};
    return Reply::Status(0x00, 0x00, kNotFound);
  }
  Bytes data = id.card->serial_number;
  data.push_back(0x90);
  data.push_back(0x00);
  return Reply::Status(0x00, 0x00, data);
}

}  // namespace

void RegisterIdCommands(CommandTable& table) {
  table.AddBody(
      {0x32, 0x50}, [](ReaderState& s, const Command&) { return ReadCard(s, false); },
      "id-read-card");
  table.AddBody(
      {0xD0, 0x07}, [](ReaderState& s, const Command&) { return ReadCard(s, true); },
      "id-read-card-fingerprint");
  table.AddBody({0x32, 0x51}, SamIdentity, "id-sam-identity");
  table.AddBody({0x32, 0x52}, SerialNumber, "id-serial-number");
}

}  // namespace mireq::sim
