// What of the reader's traffic is personal: the one classification the frame trace applies to
// every frame, in both directions, on the serial line and HID, and to the ID-reader library's
// outputs. Pure functions over the bytes as they travel.
//
// It fails closed: every command is declared here, beside the others of its family, with what
// of it and of its reply may be shown. A command, an APDU instruction, an escape sequence or a
// library entry that is not declared may carry anything: the default level shows the bytes that
// name it and the lengths, of its reply the length (and the reply's header) only.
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
//   sector keys (secret, not personal)         command 32 42: key type and block shown; LOAD
//                                              KEY (FF 82): its header shown
// APDUs travel in the body 32 26 slot APDU (nibble and raw frames) or 33 APDU (hex frames).
// Declared whole, with their replies: set rate (30 01), firmware version (31 11), beep (31 13),
// device query 32 56, IC status, contact and field on and off (32 21 to 32 25), SAM identity
// and ID card serial (32 51, 32 52), M1 request, restore and transfer (32 41, 32 4B, 32 4C),
// stripe cancel and cycle start, status and stop; the hex commands power on (32), off (03),
// status (0D) and IC module version (22); the APDUs SELECT, GET DATA, GENERATE AC, EXTERNAL
// and GENERAL AUTHENTICATE, GET CHALLENGE, CARD BLOCK, APPLICATION BLOCK and UNBLOCK, and GET
// RESPONSE (its reply as the one before); the escapes stripe reset and track selection,
// version queries and the extension-port switch; the ID module's baud-rate command; the
// library's open, close, SAM status, find and select.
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
  bool previous_reply = false;  // GET RESPONSE: the reply is the rest of the one before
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
