/*
 * Answers short APDUs from an in-memory file system and imitates the T=0 exchange on top of it.
 * Process picks a handler by INS; SELECT sets the current DF, and the reads look up their
 * elementary file in that DF, so a read needs a successful SELECT first. T0Transport::Exchange
 * builds the Apdu itself, passes it to the card, then inspects the status word and data length to
 * decide whether the host gets the answer at once, a 6C xx or a 61 xx.
 */
#include "sim/card_model.h"

#include <algorithm>

namespace mireq::sim {
namespace {

constexpr std::uint8_t kInsSelect = 0xA4;
constexpr std::uint8_t kInsReadBinary = 0xB0;
constexpr std::uint8_t kInsReadRecord = 0xB2;
constexpr std::uint8_t kInsGetResponse = 0xC0;

// Gives 0 for an answer too short to hold a status word; that never equals kSwOk, so Exchange
// returns such an answer unchanged.
std::uint16_t Sw(std::span<const std::uint8_t> answer) {
  if (answer.size() < 2) return 0;
  return static_cast<std::uint16_t>(answer[answer.size() - 2] << 8 | answer.back());
}

}  // namespace

std::optional<Apdu> ParseApdu(std::span<const std::uint8_t> b) {
  if (b.size() < 4) return std::nullopt;
  Apdu a{b[0], b[1], b[2], b[3], {}, std::nullopt};
  if (b.size() == 5) {
    a.le = b[4] == 0 ? 256 : b[4];
  } else if (b.size() > 5) {
    const std::size_t lc = b[4];
    // With more than five bytes the fifth is Lc, and only one byte may follow the data: Lc = 2
    // allows 7 bytes (no Le) or 8 (with Le).
    if (lc == 0 || b.size() < 5 + lc || b.size() > 6 + lc) return std::nullopt;
    a.data.assign(b.begin() + 5, b.begin() + 5 + lc);
    if (b.size() == 6 + lc) a.le = b.back() == 0 ? 256 : b.back();
  }
  return a;
}

Bytes Answer(std::span<const std::uint8_t> data, std::uint16_t sw) {
  Bytes out(data.begin(), data.end());
  out.push_back(static_cast<std::uint8_t>(sw >> 8));
  out.push_back(static_cast<std::uint8_t>(sw));
  return out;
}

// A repeated fid returns the existing DF, so a second call can add another name to it. The
// reference stays valid as more DFs are added, because map nodes do not move.
FileCard::Df& FileCard::AddDf(std::uint16_t fid, Bytes name) {
  Df& df = by_fid_[fid];
  if (!name.empty()) by_name_[std::move(name)] = fid;
  return df;
}

Bytes FileCard::Process(const Apdu& apdu) {
  switch (apdu.ins) {
    case kInsSelect:
      return Select(apdu);
    case kInsReadBinary:
      return ReadBinary(apdu);
    case kInsReadRecord:
      return ReadRecord(apdu);
    default:
      return ProcessOther(apdu);
  }
}

Bytes FileCard::ProcessOther(const Apdu&) {
  return Answer(kSwInsNotSupported);
}

// A failed SELECT returns before current_ is touched, so the earlier selection stays in force.
Bytes FileCard::Select(const Apdu& apdu) {
  std::optional<std::uint16_t> fid;
  if (apdu.p1 == 0x00 && apdu.data.size() == 2) {
    fid = static_cast<std::uint16_t>(apdu.data[0] << 8 | apdu.data[1]);
  } else if (apdu.p1 == 0x04) {
    const auto it = by_name_.find(apdu.data);
    if (it != by_name_.end()) fid = it->second;
  } else {
    return Answer(kSwWrongP1P2);
  }
  const auto it = fid ? by_fid_.find(*fid) : by_fid_.end();
  if (it == by_fid_.end()) return Answer(kSwNotFound);
  current_ = &it->second;
  // The old pointer refers to a file of the previous DF, so offset reads must fail until an SFI
  // read picks a file here.
  current_ef_ = nullptr;
  return Answer(current_->fci, kSwOk);
}

FileCard::Ef* FileCard::EfBySfi(std::uint8_t sfi) {
  if (current_ == nullptr) return nullptr;
  const auto it = current_->efs.find(sfi);
  return it == current_->efs.end() ? nullptr : &it->second;
}

Bytes FileCard::ReadBinary(const Apdu& apdu) {
  std::size_t offset = 0;
  // With the top bit set, P1 carries the SFI and P2 the offset: 81 10 reads SFI 1 from byte 16.
  // Otherwise both form a 15-bit offset into the current file: 01 10 is 272.
  if (apdu.p1 & 0x80) {
    current_ef_ = EfBySfi(apdu.p1 & 0x1F);
    if (current_ef_ == nullptr) return Answer(kSwNotFound);
    offset = apdu.p2;
  } else {
    if (current_ef_ == nullptr) return Answer(kSwNoCurrentEf);
    offset = static_cast<std::size_t>(apdu.p1 << 8 | apdu.p2);
  }
  const Bytes& file = current_ef_->binary;
  // This check keeps the subtraction below from wrapping. An offset equal to the size passes and
  // yields kSwOk without data.
  if (offset > file.size()) return Answer(kSwWrongP1P2);
  const std::size_t count = std::min(apdu.le.value_or(256), file.size() - offset);
  return Answer(std::span(file).subspan(offset, count), kSwOk);
}

Bytes FileCard::ReadRecord(const Apdu& apdu) {
  // The low three bits must be 100, P1 being a record number; the upper five are the SFI, so 0C
  // means SFI 1.
  if ((apdu.p2 & 0x07) != 0x04) return Answer(kSwWrongP1P2);
  Ef* ef = EfBySfi(apdu.p2 >> 3);
  if (ef == nullptr) return Answer(kSwNotFound);
  if (apdu.p1 == 0 || apdu.p1 > ef->records.size()) return Answer(kSwRecordNotFound);
  return Answer(ef->records[apdu.p1 - 1], kSwOk);
}

Bytes T0Transport::Exchange(ApduCard& card, std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 5) return Answer(kSwWrongLength);
  const std::uint8_t p3 = bytes[4];
  const bool case2 = bytes.size() == 5;
  if (bytes[1] == kInsGetResponse && case2) {
    if (!pending_) return Answer(kSwNoCurrentEf);
    const std::size_t le = p3 == 0 ? 256 : p3;
    // On a mismatch pending_ is kept, so the host can repeat GET RESPONSE with the length given. A
    // length of 256 is sent as 00.
    if (le != pending_->size()) {
      return Answer(static_cast<std::uint16_t>(0x6C00 | (pending_->size() & 0xFF)));
    }
    Bytes out = Answer(*pending_, kSwOk);
    pending_.reset();
    return out;
  }
  // Any other command discards waiting data, even if it is then rejected for its length.
  pending_.reset();
  Apdu apdu{bytes[0], bytes[1], bytes[2], bytes[3], {}, std::nullopt};
  if (case2) {
    apdu.le = p3 == 0 ? 256 : p3;
  } else {
    if (bytes.size() != 5u + p3) return Answer(kSwWrongLength);
    apdu.data.assign(bytes.begin() + 5, bytes.end());
  }
  Bytes answer = card.Process(apdu);
  const std::uint16_t sw = Sw(answer);
  const std::size_t data = answer.size() >= 2 ? answer.size() - 2 : 0;
  if (sw != kSwOk || data == 0) return answer;
  // A file with 20 bytes left, read with Le = 32, gives 6C 14. Nothing is stored; the host resends
  // the command and the card processes it again.
  if (case2) {
    if (*apdu.le == data) return answer;
    return Answer(static_cast<std::uint16_t>(0x6C00 | (data & 0xFF)));
  }
  // Case 4: the data wait for GET RESPONSE.
  pending_ = Bytes(answer.begin(), answer.end() - 2);
  return Answer(static_cast<std::uint16_t>(0x6100 | (data & 0xFF)));
}

}  // namespace mireq::sim
