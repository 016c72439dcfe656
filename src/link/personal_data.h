// What of the reader's traffic is personal: the one classification the frame trace applies to
// every frame, in both directions, on the serial line and HID, and to the ID-reader library's
// outputs. Pure functions over the bytes as they travel.
//
// Personal, shown at the default trace level by command header and length only:
//   ID card text, photo and fingerprint        replies to 32 50 and D0 07;
//                                              SDT_ReadBaseMsg / SDT_ReadBaseFPMsg outputs
//   stripe tracks, read and written, with the  replies to 32 60 05, 32 60 08 03 and ESC 'j';
//   card number shown masked                   commands 32 60 06 and ESC 't'
//   card records (PBOC, social-security,       replies to READ RECORD (B2) and GET PROCESSING
//   health card), with the card number         OPTIONS (A8): the card number (5A, or the one
//   shown masked                               inside 57) appears as first six and last four
//   records and PINs sent to a card           UPDATE RECORD (DC), VERIFY (20), CHANGE PIN (24),
//   and block data                             UPDATE BINARY (D6)
//   ETC card number, shown masked              replies to READ BINARY (B0) of file 15 (P1 95)
//   other binary files                         replies to READ BINARY (B0)
//   M1 block data and values                   replies to 32 43, 32 45; commands 32 44, 32 46,
//                                              32 47, 32 48
//   M1 sector keys (secret, not personal)      command 32 42: key type and block shown
// APDUs travel in the body 32 26 slot APDU (nibble and raw frames) or 33 APDU (hex frames).
// Everything else (device queries, power on/off and answers to reset, SELECT, GET DATA,
// GENERATE AC, scripts, M1 request, SAM identity) is shown whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bytes.h"

namespace mireq::trace {

// How the reply to a command travels, as the receivers hand it over (start and end characters
// already taken off).
enum class ReplyFraming : std::uint8_t {
  kNibble,  // nibble text of [length 2][status 2][data][check]
  kHex,     // Hex text of [status][count][data][check]
  kRaw,     // [length 2][status 2][data][check] (raw frames on serial, every HID reply)
  kOpaque,  // no framing the trace looks into (escape protocol, ID module frames)
};

// What a command says about the reply that answers it.
enum class ReplyContent : std::uint8_t {
  kPlain,
  kPersonal,
  kCardRecords,   // personal; a card number in it is shown masked
  kEtcNumber,     // personal; the ETC card number in it is shown masked
  kStripeTracks,  // personal; the card number of the tracks is shown masked
};

struct ExpectedReply {
  ReplyFraming framing = ReplyFraming::kOpaque;
  ReplyContent content = ReplyContent::kPlain;
};

// How much of one frame the default level shows.
struct Redaction {
  bool personal = false;
  std::size_t shown = 0;    // leading bytes shown when personal: frame start, length, header
  std::string card_number;  // masked, or empty
};

struct SentFrame {
  Redaction redaction;
  ExpectedReply reply;
};

// A command frame as written to the reader: nibble, hex or raw frame, ID module frame,
// extension-port switch or escape sequence.
SentFrame ClassifySent(Bytes frame);

// A bare APDU as a standard (PC/SC) reader carries it, by the same rules as an APDU inside a
// reader frame, and the reader's LOAD KEY (FF 82) with its key left out as for M1
// authentication; its answer (data, SW1 SW2) comes unframed.
SentFrame ClassifySentApdu(Bytes apdu);

// A reply (or what arrived of it) to a command classified by ClassifySent.
Redaction ClassifyReceived(Bytes reply, ExpectedReply expected);

// True for the entries of the ID-reader library whose outputs are card data.
bool LibraryOutputIsPersonal(std::string_view entry);

// The card number as the trace may show it: the first six and the last four digits, every
// other digit '*'. A number of ten digits or fewer is all '*'.
std::string MaskCardNumber(std::string_view digits);

}  // namespace mireq::trace
