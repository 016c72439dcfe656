/*
 * Turns a PC/SC result value into a message for people. PcscCodeText walks a compile-time table
 * and returns the stored text, or formats the number in hex when the table lacks it. Nothing here
 * calls the service or keeps state, so a code can be put into words even when no context could be
 * made.
 */
#include <array>
#include <cstdio>
#include <utility>

#include "platform/pcsc.h"

namespace mireq::platform {
namespace {

struct CodeText {
  PcscCode code;
  // Points to a string literal, so the table owns nothing and can be constexpr.
  const char* text;
};

// The values a card reader's user meets; both services share them.
constexpr std::array kTexts{
    CodeText{0x80100001, "SCARD_F_INTERNAL_ERROR (internal error of the PC/SC service)"},
    CodeText{0x80100002, "SCARD_E_CANCELLED (cancelled)"},
    CodeText{0x80100003, "SCARD_E_INVALID_HANDLE (invalid handle)"},
    CodeText{0x80100004, "SCARD_E_INVALID_PARAMETER (invalid parameter)"},
    CodeText{0x80100006, "SCARD_E_NO_MEMORY (out of memory)"},
    CodeText{kPcscInsufficientBuffer, "SCARD_E_INSUFFICIENT_BUFFER (answer too long)"},
    CodeText{kPcscUnknownReader, "SCARD_E_UNKNOWN_READER (no reader of that name)"},
    CodeText{0x8010000A, "SCARD_E_TIMEOUT (timed out)"},
    CodeText{0x8010000B, "SCARD_E_SHARING_VIOLATION (the card is used by another program)"},
    CodeText{kPcscNoSmartcard, "SCARD_E_NO_SMARTCARD (no card in the reader)"},
    CodeText{0x8010000F, "SCARD_E_PROTO_MISMATCH (the card speaks neither T=0 nor T=1)"},
    CodeText{0x80100010, "SCARD_E_NOT_READY (reader or card not ready)"},
    CodeText{0x80100013, "SCARD_F_COMM_ERROR (lost the PC/SC service)"},
    CodeText{0x80100016, "SCARD_E_NOT_TRANSACTED (the APDU did not reach the card)"},
    CodeText{0x80100017, "SCARD_E_READER_UNAVAILABLE (reader unavailable)"},
    CodeText{kPcscNoService, "SCARD_E_NO_SERVICE (the PC/SC service is not running)"},
    CodeText{0x8010001E, "SCARD_E_SERVICE_STOPPED (the PC/SC service stopped)"},
    CodeText{kPcscNoReaders, "SCARD_E_NO_READERS_AVAILABLE (no readers)"},
    CodeText{0x80100065, "SCARD_W_UNSUPPORTED_CARD (card not supported)"},
    CodeText{0x80100066, "SCARD_W_UNRESPONSIVE_CARD (the card does not answer)"},
    CodeText{0x80100067, "SCARD_W_UNPOWERED_CARD (card not powered)"},
    CodeText{0x80100068, "SCARD_W_RESET_CARD (the card was reset)"},
    CodeText{kPcscRemovedCard, "SCARD_W_REMOVED_CARD (the card was removed)"},
};

}  // namespace

std::string PcscCodeText(PcscCode code) {
  for (const CodeText& entry : kTexts) {
    // The first match wins, so a second entry for the same value would never be reached. kPcscOk
    // has no entry and comes out as "PC/SC error 0x00000000".
    if (entry.code == code) return entry.text;
  }
  std::array<char, 32> hex{};
  // 14 characters, 8 hex digits and the closing zero make 23 bytes, which fits the 32.
  std::snprintf(hex.data(), hex.size(), "PC/SC error 0x%08X", static_cast<unsigned>(code));
  return hex.data();
}

}  // namespace mireq::platform
