/*
 * Answers card commands from fixed data and a small state machine held in stage_. Process flattens
 * a slot's APDU into bytes, and Answer splits them and picks a handler by class and instruction. A
 * full transaction runs SELECT, GET PROCESSING OPTIONS, first GENERATE AC, optionally EXTERNAL
 * AUTHENTICATE, second GENERATE AC, then scripts; a handler called at the wrong stage answers 69
 * 85. Replies are built as TLV from hex text and end in a status word. Cryptograms come from
 * KeyedMac, and the first one is kept so that the issuer's answer can be checked against it.
 */
#include "sim/pboc_card.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace mireq::sim {

namespace {

// ---------------------------------------------------------------------------------------------
// SipHash-2-4

std::uint64_t Rotl(std::uint64_t x, int b) {
  // b must lie between 1 and 63, because a shift by 64 is undefined.
  return (x << b) | (x >> (64 - b));
}

std::uint64_t Le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// ---------------------------------------------------------------------------------------------
// Building the card's data

CardBytes H(std::string_view hex) {
  // Digits pair up into bytes and other characters are skipped, so spaces may group the text. Only
  // upper-case A to F count as digits, and a last unpaired digit is dropped.
  CardBytes out;
  int high = -1;
  for (char c : hex) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) continue;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  return out;
}

CardBytes Ascii(std::string_view text, std::size_t pad_to = 0) {
  CardBytes out(text.begin(), text.end());
  // Pads only; text longer than pad_to is not cut and would lengthen a fixed-size field.
  if (out.size() < pad_to) out.resize(pad_to, 0x00);
  return out;
}

CardBytes Cat(std::initializer_list<CardBytes> parts) {
  CardBytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

CardBytes Tlv(std::string_view tag, const CardBytes& value) {
  CardBytes out = H(tag);
  // Lengths up to 127 take one byte, longer ones the 81 form: 176 bytes give 81 B0. One length
  // byte follows the 81, so a value may hold at most 255 bytes.
  if (value.size() > 127) out.push_back(0x81);
  out.push_back(static_cast<std::uint8_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

CardBytes WithStatus(CardBytes data, std::uint16_t sw) {
  data.push_back(static_cast<std::uint8_t>(sw >> 8));
  data.push_back(static_cast<std::uint8_t>(sw & 0xFF));
  return data;
}

CardBytes Status(std::uint16_t sw) {
  return WithStatus({}, sw);
}

constexpr std::uint16_t kOk = 0x9000;
constexpr std::uint16_t kWrongLength = 0x6700;
constexpr std::uint16_t kConditionsNotSatisfied = 0x6985;
constexpr std::uint16_t kFunctionNotSupported = 0x6A81;
constexpr std::uint16_t kFileNotFound = 0x6A82;
constexpr std::uint16_t kRecordNotFound = 0x6A83;
constexpr std::uint16_t kWrongP1P2 = 0x6A86;
constexpr std::uint16_t kDataNotFound = 0x6A88;
constexpr std::uint16_t kInsNotSupported = 0x6D00;
constexpr std::uint16_t kClaNotSupported = 0x6E00;
constexpr std::uint16_t kAuthenticationFailed = 0x6300;

const CardBytes kAid = H("A000000333010101");
constexpr std::string_view kPdol = "9F7A01 9F0206 5F2A02 9A03 9F3704";
// The sum of the lengths listed in kPdol, 16 bytes. It is kept by hand, as are the two CDOL sums
// (52 and 11), and must change with its list or correct commands get 67 00.
constexpr std::size_t kPdolDataLength = 1 + 6 + 2 + 3 + 4;
constexpr std::string_view kCdol1 =
    "9F0206 9F0306 9F1A02 9505 5F2A02 9A03 9C01 9F3704 9F2103 9F4E14";
constexpr std::size_t kCdol1DataLength = 6 + 6 + 2 + 5 + 2 + 3 + 1 + 4 + 3 + 20;
constexpr std::string_view kCdol2 = "8A02 9505 9F3704";
constexpr std::size_t kCdol2DataLength = 2 + 5 + 4;
const CardBytes kAip = H("7C00");
// Each group of four bytes is SFI times 8, first record, last record and the number of records for
// offline authentication. 08 01 02 00 is SFI 1, records 1 to 2; ApplicationRecord must hold every
// record named here.
const CardBytes kAfl = H("08010200 10010201");
constexpr std::uint8_t kTransactionLogSfi = 11;
constexpr std::uint8_t kLoadLogSfi = 12;

CardBytes Fci(PbocCard::Variant variant) {
  CardBytes proprietary;
  if (variant != PbocCard::Variant::kNoLabel) proprietary = Tlv("50", Ascii("PBOC DEBIT"));
  proprietary = Cat({proprietary, Tlv("87", H("01"))});
  if (variant != PbocCard::Variant::kNoPdol)
    proprietary = Cat({proprietary, Tlv("9F38", H(kPdol))});
  // The log entries in BF0C name SFI and record count: 0B 0A is SFI 11 with up to 10 records. The
  // SFIs must agree with kTransactionLogSfi and kLoadLogSfi.
  proprietary = Cat({proprietary, Tlv("5F2D", Ascii("zhen")), Tlv("9F11", H("01")),
                     Tlv("9F12", Ascii("UnionPay Debit")),
                     Tlv("BF0C", Cat({Tlv("9F4D", H("0B0A")), Tlv("DF4D", H("0C0A"))}))});
  return Tlv("6F", Cat({Tlv("84", kAid), Tlv("A5", proprietary)}));
}

CardBytes Record(std::initializer_list<CardBytes> objects) {
  return Tlv("70", Cat(objects));
}

// An empty result means there is no such record, which ReadRecord turns into 6A 83.
CardBytes ApplicationRecord(std::uint8_t sfi, std::uint8_t record) {
  if (sfi == 1 && record == 1) {
    // Card number and expiry (3012) must match 5A and 5F24 in record 2. The closing F fills the
    // last byte.
    return Record({Tlv("57", H("6212345678901234D30122010000012345000F")),
                   Tlv("5F20", Ascii("ZHANG/SAN", 26)), Tlv("9F1F", Ascii("000000123000"))});
  }
  if (sfi == 1 && record == 2) {
    return Record({Tlv("5A", H("6212345678901234")), Tlv("5F24", H("301231")),
                   Tlv("5F25", H("200101")), Tlv("5F28", H("0156")), Tlv("5F34", H("01")),
                   Tlv("9F07", H("FF00")), Tlv("8E", H("00000000 00000000 4203 1F03")),
                   Tlv("9F0D", H("D86004A800")), Tlv("9F0E", H("0010980000")),
                   Tlv("9F0F", H("D86804F800"))});
  }
  if (sfi == 2 && record == 1) {
    return Record({Tlv("8C", H(kCdol1)), Tlv("9F61", Ascii("110101199003070019")),
                   Tlv("9F62", H("00")), Tlv("9F4A", H("82")), Tlv("9F08", H("0030"))});
  }
  if (sfi == 2 && record == 2) {
    // A record longer than 127 bytes: the template length takes the 81 form.
    CardBytes certificate(176);
    // A repeatable filler pattern: the cast keeps the low byte, so the first two bytes are 6A and
    // 4F.
    for (std::size_t i = 0; i < certificate.size(); ++i) {
      certificate[i] = static_cast<std::uint8_t>(0x6A ^ (i * 37));
    }
    // The objects add up to 233 bytes, so the record starts 70 81 E9. Growth past 255 would not
    // fit the length form Tlv writes.
    return Record({Tlv("8F", H("08")), Tlv("90", certificate), Tlv("9F32", H("03")),
                   Tlv("92", CardBytes(36, 0x5C)), Tlv("8D", H(kCdol2))});
  }
  return {};
}

// High byte first, with no decimal conversion: 0x000F becomes 00 0F.
CardBytes Bcd2(std::uint16_t atc) {
  return {static_cast<std::uint8_t>(atc >> 8), static_cast<std::uint8_t>(atc & 0xFF)};
}

}  // namespace

std::array<std::uint8_t, 8> KeyedMac(const MacKey& key, std::span<const std::uint8_t> data) {
  const std::uint64_t k0 = Le64(key.data());
  const std::uint64_t k1 = Le64(key.data() + 8);
  std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0;
  std::uint64_t v1 = 0x646f72616e646f6dULL ^ k1;
  std::uint64_t v2 = 0x6c7967656e657261ULL ^ k0;
  std::uint64_t v3 = 0x7465646279746573ULL ^ k1;
  // One mixing round over the four words. Each step uses results of earlier ones, so their order
  // is part of the algorithm.
  auto round = [&] {
    v0 += v1;
    v1 = Rotl(v1, 13);
    v1 ^= v0;
    v0 = Rotl(v0, 32);
    v2 += v3;
    v3 = Rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = Rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = Rotl(v1, 17);
    v1 ^= v2;
    v2 = Rotl(v2, 32);
  };
  const std::size_t n = data.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t m = Le64(data.data() + i);
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  }
  // The last word holds the length modulo 256 in its top byte and the 0 to 7 leftover bytes below.
  // With 11 bytes, bytes 8 to 10 fill the low three places and 0B the top. It is mixed in even
  // when nothing is left over.
  std::uint64_t last = static_cast<std::uint64_t>(n) << 56;
  for (std::size_t j = 0; i + j < n; ++j)
    last |= static_cast<std::uint64_t>(data[i + j]) << (8 * j);
  v3 ^= last;
  round();
  round();
  v0 ^= last;
  // Marks the finalisation and must come before the four closing rounds.
  v2 ^= 0xFF;
  for (int r = 0; r < 4; ++r) round();
  const std::uint64_t h = v0 ^ v1 ^ v2 ^ v3;
  std::array<std::uint8_t, 8> out;
  for (int b = 0; b < 8; ++b) out[b] = static_cast<std::uint8_t>(h >> (8 * b));
  return out;
}

const MacKey PbocCard::kDefaultKey = {'m', 'i', 'r', 'e', 'q', '-', 's', 'i',
                                      'm', '-', 'c', 'a', 'r', 'd', '-', '1'};

CardBytes PbocCard::TransactionLogRecord(const char* date, const char* time, const char* amount,
                                         const char* merchant, std::uint16_t atc) {
  // Fields follow the 9F4F list in GetData: 3+3+6+6+2+2+20+1+2 = 45 bytes. A merchant name over 20
  // characters would shift the counter.
  return Cat({H(date), H(time), H(amount), H("000000000000"), H("0156"), H("0156"),
              Ascii(merchant, 20), H("00"), Bcd2(atc)});
}

CardBytes PbocCard::LoadLogRecord(const char* date, const char* time, std::uint16_t atc) {
  // The first 14 bytes, tag 9F79 and two amounts, stand before the fields that the DF4F list
  // describes.
  return Cat({H("9F79 000000005000 000000010000"), H(date), H(time), H("0156"), H("0156"),
              Ascii("BANK BRANCH 0101", 20), Bcd2(atc)});
}

PbocCard::PbocCard(Variant variant, const MacKey& key)
    : variant_(variant), key_(key), balance_(H("000000010000")) {
  // Newest first, since record 1 is the first entry. The counters stay below the starting atc_ of
  // 0x0010.
  transaction_log_ = {
      TransactionLogRecord("250101", "103000", "000000001000", "CAFE", 0x000F),
      TransactionLogRecord("241231", "183000", "000000020000", "BOOK SHOP", 0x000E),
  };
  load_log_ = {LoadLogRecord("241201", "120000", 0x000D)};
}

CardBytes PbocCard::PowerOn() {
  // Only the transaction is forgotten; the counter, balance, logs and test settings survive a
  // power-on.
  stage_ = Stage::kIdle;
  issuer_authenticated_ = false;
  return Atr();
}

Bytes PbocCard::Atr() const {
  return H("3B 6C 00 00 86 38 00 00 86 48 50 42 4F 43 00 01");
}

Bytes PbocCard::Process(const sim::Apdu& apdu) {
  CardBytes bytes = {apdu.cla, apdu.ins, apdu.p1, apdu.p2};
  // With data present Le is left out, which changes nothing because Answer does not use it.
  if (!apdu.data.empty()) {
    bytes.push_back(static_cast<std::uint8_t>(apdu.data.size()));
    bytes.insert(bytes.end(), apdu.data.begin(), apdu.data.end());
  } else if (apdu.le) {
    bytes.push_back(static_cast<std::uint8_t>(*apdu.le));
  }
  return Answer(bytes);
}

std::array<std::uint8_t, 8> PbocCard::IssuerArpc(std::span<const std::uint8_t> arqc,
                                                 std::span<const std::uint8_t> arc) const {
  // The MAC covers the letter A, the ARQC and the response code in this order; an issuer working
  // it out elsewhere must do the same.
  CardBytes data = {'A'};
  data.insert(data.end(), arqc.begin(), arqc.end());
  data.insert(data.end(), arc.begin(), arc.end());
  return KeyedMac(key_, data);
}

CardBytes PbocCard::Answer(std::span<const std::uint8_t> apdu) {
  if (apdu.size() < 4) return Status(kWrongLength);
  const std::uint8_t cla = apdu[0], ins = apdu[1], p1 = apdu[2], p2 = apdu[3];
  std::span<const std::uint8_t> data;
  // Exactly five bytes means the fifth is Le or a zero length, so data stays empty. Beyond that
  // the fifth byte is Lc, and bytes after the data, such as Le, are ignored.
  if (apdu.size() > 5) {
    const std::size_t lc = apdu[4];
    if (apdu.size() < 5 + lc) return Status(kWrongLength);
    data = apdu.subspan(5, lc);
  }
  if (cla == 0x84 || cla == 0x04) return ScriptCommand(ins, p1, p2, data);
  if (cla == 0x00) {
    switch (ins) {
      case 0xA4:
        return p1 == 0x04 ? Select(data) : Status(kFileNotFound);
      case 0xB2:
        return ReadRecord(p1, p2);
      case 0x82:
        return ExternalAuthenticate(data);
      default:
        return Status(kInsNotSupported);
    }
  }
  if (cla == 0x80) {
    switch (ins) {
      case 0xA8:
        return GetProcessingOptions(data);
      case 0xCA:
        return GetData(static_cast<std::uint16_t>(p1 << 8 | p2));
      case 0xAE:
        return GenerateAc(p1, data);
      default:
        return Status(kInsNotSupported);
    }
  }
  return Status(kClaNotSupported);
}

CardBytes PbocCard::Select(std::span<const std::uint8_t> name) {
  // A leading part of the AID also selects, such as A0 00 00 03 33. The size test keeps the
  // comparison inside kAid.
  const bool ours = !name.empty() && name.size() <= kAid.size() &&
                    std::equal(name.begin(), name.end(), kAid.begin());
  if (!ours || variant_ == Variant::kSelectNotFound) {
    // A failed SELECT also ends a transaction in progress.
    stage_ = Stage::kIdle;
    return Status(kFileNotFound);
  }
  stage_ = Stage::kSelected;
  return WithStatus(Fci(variant_), kOk);
}

CardBytes PbocCard::GetProcessingOptions(std::span<const std::uint8_t> data) {
  if (stage_ == Stage::kIdle) return Status(kConditionsNotSatisfied);
  const std::size_t expected = variant_ == Variant::kNoPdol ? 0 : kPdolDataLength;
  // The data is 83, a length and the PDOL values: 18 bytes starting 83 10, or just 83 00 without a
  // PDOL. Testing the size first makes the two index reads valid.
  if (data.size() != expected + 2 || data[0] != 0x83 || data[1] != expected) {
    return Status(kWrongLength);
  }
  stage_ = Stage::kProcessing;
  if (variant_ == Variant::kFormat2Gpo) {
    return WithStatus(Tlv("77", Cat({Tlv("82", kAip), Tlv("94", kAfl)})), kOk);
  }
  // Format 1 carries no inner tags: two AIP bytes, then eight AFL bytes.
  return WithStatus(Tlv("80", Cat({kAip, kAfl})), kOk);
}

CardBytes PbocCard::ReadRecord(std::uint8_t record, std::uint8_t p2) {
  if (stage_ == Stage::kIdle) return Status(kConditionsNotSatisfied);
  // The low three bits must be 100, meaning P1 is a record number; the upper five are the SFI. 0C
  // reads SFI 1 and 5C reads SFI 11.
  if ((p2 & 0x07) != 0x04) return Status(kWrongP1P2);
  const std::uint8_t sfi = p2 >> 3;
  if (sfi == kTransactionLogSfi || sfi == kLoadLogSfi) {
    const auto& log = sfi == kTransactionLogSfi ? transaction_log_ : load_log_;
    if (record == 0 || record > log.size()) return Status(kRecordNotFound);
    // Log records go out bare, without the 70 template of the application records.
    return WithStatus(log[record - 1], kOk);
  }
  if (sfi != 1 && sfi != 2) return Status(kFileNotFound);
  if (variant_ == Variant::kRecordNotFound && sfi == 2 && record == 1) {
    return Status(kRecordNotFound);
  }
  CardBytes found = ApplicationRecord(sfi, record);
  if (found.empty()) return Status(kRecordNotFound);
  return WithStatus(found, kOk);
}

CardBytes PbocCard::GetData(std::uint16_t tag) {
  if (stage_ == Stage::kIdle) return Status(kConditionsNotSatisfied);
  struct Object {
    std::uint16_t tag;
    const char* name;
    CardBytes value;
  };
  // Built on each call, so 9F79 and 9F36 show the current balance and counter. Each tag stands
  // twice, as a number to compare and as text to encode, and the two must agree.
  const Object objects[] = {
      {0x9F79, "9F79", balance_},
      {0x9F77, "9F77", H("000000100000")},
      {0x9F78, "9F78", H("000000050000")},
      {0x9F6D, "9F6D", H("000000001000")},
      {0x9F72, "9F72", H("0A")},
      {0x9F53, "9F53", H("05")},
      {0x9F54, "9F54", H("000000100000")},
      {0x9F75, "9F75", H("000000100000")},
      {0x9F5C, "9F5C", H("000000050000")},
      {0x9F73, "9F73", H("0156")},
      {0x9F58, "9F58", H("03")},
      {0x9F59, "9F59", H("05")},
      {0x9F36, "9F36", Bcd2(atc_)},
      {0x9F13, "9F13", H("0008")},
      {0x9F17, "9F17", H("03")},
      {0x9F4F, "9F4F", H("9A03 9F2103 9F0206 9F0306 9F1A02 5F2A02 9F4E14 9C01 9F3602")},
      {0xDF4F, "DF4F", H("9A03 9F2103 9F1A02 5F2A02 9F4E14 9F3602")},
  };
  for (const auto& object : objects) {
    if (object.tag == tag) return WithStatus(Tlv(object.name, object.value), kOk);
  }
  return Status(kDataNotFound);
}

CardBytes PbocCard::GenerateAc(std::uint8_t p1, std::span<const std::uint8_t> data) {
  // The top two bits ask for the type: 00 AAC, 40 TC, 80 ARQC.
  const std::uint8_t requested = p1 & 0xC0;
  const bool first = stage_ == Stage::kProcessing;
  // EXTERNAL AUTHENTICATE is optional, so the second call is accepted with or without it.
  const bool second = stage_ == Stage::kFirstAc || stage_ == Stage::kAuthenticated;
  if (!first && !second) return Status(kConditionsNotSatisfied);
  if (data.size() != (first ? kCdol1DataLength : kCdol2DataLength)) return Status(kWrongLength);

  std::uint8_t cid = 0x00;  // AAC
  std::uint8_t cvr = 0x20;
  if (first) {
    cdol1_data_.assign(data.begin(), data.end());
    // Counts only on the first call, so both cryptograms of a transaction carry the same counter.
    ++atc_;
    // A request for a TC also gets an ARQC here.
    if (requested != 0x00) {
      cid = 0x80;  // this card always goes online
      cvr = 0xA0;
    }
  } else {
    cdol2_data_.assign(data.begin(), data.end());
    const bool approved = data[0] == '0' && data[1] == '0';  // 8A comes first in CDOL2
    // A TC needs both the request and response code 00 as ASCII (30 30); otherwise the answer is
    // an AAC.
    if (requested == 0x40 && approved) {
      cid = 0x40;
      cvr = 0x60;
    }
  }
  // The MAC input is the terminal data, counter, AIP and type byte: 52+2+2+1 = 57 bytes at first,
  // 16 the second time. Whoever checks the cryptogram needs the same order.
  CardBytes input(data.begin(), data.end());
  const CardBytes atc = Bcd2(atc_);
  input.insert(input.end(), atc.begin(), atc.end());
  input.insert(input.end(), kAip.begin(), kAip.end());
  input.push_back(cid);
  const auto cryptogram = KeyedMac(key_, input);
  if (first) arqc_ = cryptogram;
  stage_ = first ? Stage::kFirstAc : Stage::kDone;

  const CardBytes issuer_data = {0x07, 0x01, 0x01, 0x03, cvr, 0x00, 0x00};
  // Untagged fields in fixed order: type, counter, cryptogram and issuer data, 1+2+8+7 = 18 bytes.
  const CardBytes value =
      Cat({{cid}, atc, CardBytes(cryptogram.begin(), cryptogram.end()), issuer_data});
  return WithStatus(Tlv("80", value), kOk);
}

CardBytes PbocCard::ExternalAuthenticate(std::span<const std::uint8_t> data) {
  if (stage_ != Stage::kFirstAc) return Status(kConditionsNotSatisfied);
  if (data.size() < 8) return Status(kWrongLength);
  // A forced status, 90 00 included, returns before the ARPC is judged and leaves the stage as it
  // was.
  if (forced_external_auth_ != 0) return Status(forced_external_auth_);
  // The first 8 bytes are the ARPC and the rest is the response code. A mismatch keeps the stage,
  // so the terminal may try again or go on to the second GENERATE AC.
  const auto expected = IssuerArpc(arqc_, data.subspan(8));
  if (!std::equal(expected.begin(), expected.end(), data.begin())) {
    return Status(kAuthenticationFailed);
  }
  issuer_authenticated_ = true;
  stage_ = Stage::kAuthenticated;
  return Status(kOk);
}

CardBytes PbocCard::ScriptCommand(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                                  std::span<const std::uint8_t> data) {
  if (stage_ != Stage::kDone) return Status(kConditionsNotSatisfied);
  // 0 means no instruction is refused.
  if (refused_script_ins_ != 0 && ins == refused_script_ins_) return Status(kFunctionNotSupported);
  switch (ins) {
    case 0xDA:  // PUT DATA: the e-cash balance
      // Only tag 9F79 with at least six bytes changes the balance, and only the first six are
      // kept.
      if (p1 == 0x9F && p2 == 0x79 && data.size() >= 6)
        balance_.assign(data.begin(), data.begin() + 6);
      break;
    // These are acknowledged and counted but change no card data.
    case 0x24:  // PIN change / unblock
    case 0xDC:  // UPDATE RECORD
    case 0x1E:  // APPLICATION BLOCK
    case 0x18:  // APPLICATION UNBLOCK
      break;
    default:
      return Status(kInsNotSupported);
  }
  // Refused and unknown instructions return earlier, so the count covers accepted commands only.
  ++script_commands_run_;
  return Status(kOk);
}

}  // namespace mireq::sim
