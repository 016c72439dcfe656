/*
 * Puts a card model behind a TCP connection to vpcd: Serve reads one length-prefixed message at a
 * time, AnswerVpcdMessage tells one-byte controls from APDUs, and the card's reply goes back with
 * the same kind of prefix. One adapter passes APDUs to a CPU card, through a T=0 layer if it is a
 * contact card; the other plays a reader that holds keys and turns storage-card commands into
 * block operations. Connect has to succeed before Serve, which then blocks its thread until the
 * connection ends or Remove shuts the socket down from another.
 */
#include "sim/vpcd_card.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace mireq::sim {
namespace {

constexpr std::uint8_t kPowerOff = 0x00;
constexpr std::uint8_t kPowerOn = 0x01;
constexpr std::uint8_t kReset = 0x02;
constexpr std::uint8_t kAtrRequest = 0x04;

// What a PC/SC reader's T=0 layer makes of a command: no P3 becomes P3 = 00, and a command
// with data and Le loses Le (the card announces its answer with 61xx instead).
Bytes AsT0Command(std::span<const std::uint8_t> apdu) {
  Bytes command(apdu.begin(), apdu.end());
  if (command.size() == 4) command.push_back(0x00);
  // The size test comes first so that command[4] is not read from a shorter command. With Lc = 2,
  // a command with Le has 5 + 2 + 1 = 8 bytes, equal to 6 + 2, and loses the last; without Le it
  // has 7 and stays whole.
  if (command.size() > 5 && command.size() == 6u + command[4]) command.pop_back();
  return command;
}

class CpuCard final : public VpcdCard {
 public:
  CpuCard(std::shared_ptr<ApduCard> card, bool contact)
      : card_(std::move(card)), contact_(contact) {}
  // A PC/SC reader makes up the ATR of a contactless card (ISO 14443-4, T=1, no historical
  // bytes); the card's own answer stays with the multi-function reader's field.
  Bytes Atr() const override {
    return contact_ ? card_->Atr() : Bytes{0x3B, 0x80, 0x80, 0x01, 0x01};
  }
  void Reset() override {
    card_->Reset();
    t0_.Reset();
  }
  Bytes Process(std::span<const std::uint8_t> apdu) override {
    if (contact_) return t0_.Exchange(*card_, AsT0Command(apdu));
    const std::optional<Apdu> parsed = ParseApdu(apdu);
    return parsed ? card_->Process(*parsed) : Answer(kSwWrongLength);
  }

 private:
  std::shared_ptr<ApduCard> card_;
  bool contact_;
  T0Transport t0_;
};

constexpr std::uint16_t kSwRefused = 0x6300;
constexpr std::uint16_t kSwFunctionNotSupported = 0x6A81;
constexpr std::uint8_t kKeySlots = 2;

// The keys belong to the reader, not the card: Reset activates the card anew but leaves loaded
// keys in their slots. A host loads a key, authenticates a block with that slot's number, then
// reads or writes.
class M1StorageCard final : public VpcdCard {
 public:
  explicit M1StorageCard(std::shared_ptr<M1Card> card) : card_(std::move(card)) {}

  // The ATR a PC/SC reader makes up for a Mifare Classic 1K card (storage card, standard 03,
  // card name 00 01).
  Bytes Atr() const override {
    // The last byte is the XOR of all bytes between the first and itself, here 6A, so a change to
    // any of them needs it worked out again.
    return {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
            0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};
  }
  void Reset() override { card_->Activate(); }

  Bytes Process(std::span<const std::uint8_t> apdu) override {
    if (apdu.size() < 5 || apdu[0] != 0xFF) return Answer(kSwClaNotSupported);
    const std::uint8_t ins = apdu[1], p1 = apdu[2], p2 = apdu[3], p3 = apdu[4];
    const auto data = apdu.subspan(5);
    switch (ins) {
      case 0xCA:  // get UID
        if (p1 != 0x00) return Answer(kSwFunctionNotSupported);
        return Answer(card_->uid(), kSwOk);
      case 0x82:  // load key into the reader: P2 key number, six key bytes
        if (p2 >= kKeySlots || p3 != 6 || data.size() != 6) return Answer(kSwWrongLength);
        std::copy(data.begin(), data.end(), keys_[p2].begin());
        loaded_[p2] = true;
        return Answer(kSwOk);
      case 0xB0: {  // read binary: P2 block, 16 bytes
        const auto block = card_->Read(p2);
        return block ? Answer(*block, kSwOk) : Answer(kSwRefused);
      }
      case 0xD6: {  // update binary: P2 block, 16 bytes
        // Both the announced and the actual length must match, so a trailing Le byte is refused as
        // well.
        if (p3 != M1Card::kBlockSize || data.size() != M1Card::kBlockSize) {
          return Answer(kSwWrongLength);
        }
        M1Card::Block block;
        std::copy(data.begin(), data.end(), block.begin());
        return card_->Write(p2, block) ? Answer(kSwOk) : Answer(kSwRefused);
      }
      case 0x86:  // general authenticate: 01 00 block key-type key-number
        return Authenticate(data);
      default:
        return Answer(kSwFunctionNotSupported);
    }
  }

 private:
  Bytes Authenticate(std::span<const std::uint8_t> d) {
    if (d.size() != 5 || d[0] != 0x01) return Answer(kSwWrongLength);
    const std::uint8_t block = d[2], type = d[3], number = d[4];
    // The range test has to come before loaded_[number]. A slot never loaded is refused like a
    // wrong key, without asking the card.
    if (number >= kKeySlots || !loaded_[number] || (type != 0x60 && type != 0x61)) {
      return Answer(kSwRefused);
    }
    const auto key_type = type == 0x61 ? M1Card::KeyType::kB : M1Card::KeyType::kA;
    // Access is granted by sector of four blocks: block 7 gives 7 / 4 = sector 1.
    return card_->Authenticate(key_type, block / 4, keys_[number]) ? Answer(kSwOk)
                                                                   : Answer(kSwRefused);
  }

  std::shared_ptr<M1Card> card_;
  std::array<M1Card::Key, kKeySlots> keys_{};
  std::array<bool, kKeySlots> loaded_{};
};

// TCP may deliver a message in pieces, so this loops until count bytes are in. False means the
// peer closed or an error came up; a count of 0 succeeds without receiving, as an empty payload
// needs.
bool ReadAll(int fd, std::uint8_t* into, std::size_t count) {
  while (count > 0) {
    // Without a quick ACK each command would wait for the delayed ACK of vpcd's two writes
    // (about 40 ms); the flag does not stick, so it is set before every receive.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof(one));
    const ssize_t n = ::recv(fd, into, count, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// A payload of 300 bytes gets the header 01 2C; more than 65535 bytes would not fit it.
// MSG_NOSIGNAL turns a closed connection into a false return instead of a SIGPIPE, which by
// default ends the process.
bool Send(int fd, const Bytes& payload) {
  Bytes message;
  message.reserve(2 + payload.size());
  message.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
  message.push_back(static_cast<std::uint8_t>(payload.size()));
  message.insert(message.end(), payload.begin(), payload.end());
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

int ConnectOnce(const VpcdOptions& options) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(options.port);
  if (::getaddrinfo(options.host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

}  // namespace

std::unique_ptr<VpcdCard> MakeVpcdCpuCard(std::shared_ptr<ApduCard> card, bool contact) {
  return std::make_unique<CpuCard>(std::move(card), contact);
}

std::unique_ptr<VpcdCard> MakeVpcdM1Card(std::shared_ptr<M1Card> card) {
  return std::make_unique<M1StorageCard>(std::move(card));
}

// With nullopt nothing is sent, while an empty answer would still go out as 00 00. Power off
// leaves the card as it is; the next power on resets it. An empty payload is not a control and
// goes to Process.
std::optional<Bytes> AnswerVpcdMessage(VpcdCard& card, std::span<const std::uint8_t> payload) {
  if (payload.size() == 1) {
    switch (payload[0]) {
      case kPowerOn:
      case kReset:
        card.Reset();
        return std::nullopt;
      case kAtrRequest:
        return card.Atr();
      case kPowerOff:
      default:
        return std::nullopt;
    }
  }
  return card.Process(payload);
}

VpcdLink::~VpcdLink() {
  const int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

std::string VpcdLink::Connect(const VpcdOptions& options) {
  options_ = options;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options.connect_wait_ms);
  int fd = ConnectOnce(options);
  while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fd = ConnectOnce(options);
  }
  if (fd < 0) {
    return "vpcd at " + options.host + ":" + std::to_string(options.port) + " does not answer";
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  fd_ = fd;
  return {};
}

void VpcdLink::Serve(VpcdCard& card) {
  const int fd = fd_;
  if (fd < 0) return;
  int apdus = 0;
  for (;;) {
    std::uint8_t length[2];
    if (!ReadAll(fd, length, 2)) break;
    Bytes payload(static_cast<std::size_t>(length[0] << 8 | length[1]));
    if (!ReadAll(fd, payload.data(), payload.size())) break;
    // Controls do not count. The counter is at least 1 when compared, so 0 never matches, and the
    // break comes before the card sees the command.
    if (payload.size() > 1 && ++apdus == options_.remove_at_apdu) break;
    const std::optional<Bytes> answer = AnswerVpcdMessage(card, payload);
    if (answer && !Send(fd, *answer)) break;
  }
  ::shutdown(fd, SHUT_RDWR);
}

// The shutdown wakes a recv blocked in Serve. The descriptor stays open until the destructor, so
// its number cannot be reused while Serve still works with it.
void VpcdLink::Remove() {
  const int fd = fd_;
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace mireq::sim
