// PC/SC, the system's smart-card service: standard card readers, the cards in them and APDUs
// to those cards. pcsc-lite on POSIX (loaded when first used, so the module loads on a desk
// without it), WinSCard on Windows. One context per process, made on first use and made again
// after the service went away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mireq::platform {

// The service's own result values (SCARD_S_SUCCESS, SCARD_E_..., SCARD_W_...): the same
// numbers on both systems.
using PcscCode = std::uint32_t;
inline constexpr PcscCode kPcscOk = 0;
inline constexpr PcscCode kPcscInsufficientBuffer = 0x80100008;
inline constexpr PcscCode kPcscUnknownReader = 0x80100009;
inline constexpr PcscCode kPcscNoSmartcard = 0x8010000C;
inline constexpr PcscCode kPcscNoService = 0x8010001D;
inline constexpr PcscCode kPcscNoReaders = 0x8010002E;
inline constexpr PcscCode kPcscRemovedCard = 0x80100069;

// "SCARD_E_NO_SERVICE (the PC/SC service is not running)"; unknown values in hex.
std::string PcscCodeText(PcscCode code);

enum class CardPresence : std::uint8_t {
  kEmpty,    // no card in the reader
  kPresent,  // a card that answered (or has not been powered yet)
  kMute,     // a card that does not answer to reset
};

// A card connection: the service's handle and the protocol it chose (T=0 or T=1).
struct PcscConnection {
  std::uintptr_t handle = 0;
  std::uint32_t protocol = 0;
};

// What happens to the card when the connection ends.
enum class PcscDisposition : std::uint8_t { kLeave, kReset, kUnpower };

class Pcsc {
 public:
  virtual ~Pcsc() = default;

  // The names of the readers the service knows; kPcscNoReaders when there are none.
  virtual PcscCode ListReaders(std::vector<std::string>& readers) = 0;
  // Whether the reader holds a card, without waiting; kPcscUnknownReader for a name the
  // service does not know.
  virtual PcscCode Presence(std::string_view reader, CardPresence& presence) = 0;
  // Connects to the card in the reader, shared with other programs, T=0 or T=1.
  virtual PcscCode Connect(std::string_view reader, PcscConnection& card) = 0;
  // The card's answer to reset.
  virtual PcscCode Atr(const PcscConnection& card, std::vector<std::uint8_t>& atr) = 0;
  // One APDU; response receives the card's answer (data, SW1 SW2), length its count.
  virtual PcscCode Transmit(const PcscConnection& card, std::span<const std::uint8_t> command,
                            std::span<std::uint8_t> response, std::size_t& length) = 0;
  virtual PcscCode Disconnect(const PcscConnection& card, PcscDisposition disposition) = 0;
};

// The system's service.
Pcsc& SystemPcsc();

}  // namespace mireq::platform
