// Command ports: what card operations see of a link. An operation hands over one command body
// and how long to wait; the port frames it for its link (a nibble frame on the serial line, a
// raw frame in HID reports), sends it, collects one reply and splits it into status bytes and
// data. The serial and HID variants of an operation are therefore one body of code over two
// ports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result_codes.h"
#include "core/route.h"
#include "link/byte_source.h"
#include "link/frame_codec.h"
#include "link/hid_codec.h"
#include "link/serial_link.h"

namespace mireq::link {

// How long to wait for the reply, for each link. Each operation states both; a port uses its
// own half.
struct SerialWait {
  enum class Receiver : std::uint8_t {
    kTextSeconds,  // text frame receiver, timeout in seconds (budget timeout x 1000 + 300 ms)
    kFrameMs,      // millisecond frame receiver, timeout in ms (budget timeout + 500 ms)
  };
  Receiver receiver = Receiver::kTextSeconds;
  std::size_t capacity = 1024;  // characters the receiver takes at most (1..4096)
  std::int32_t timeout = 5;
};
struct HidWaitKind {
  enum class Exchange : std::uint8_t {
    kPlain,         // T = 0: 1000 ms, else (T + 1) x 1000 ms
    kMilliseconds,  // T in ms: 1000 ms for 0, 450 ms up to 300, else T + 150 ms
    kSeconds,       // T x 1000 ms; T = 0 fails with -3 right after writing
  };
  Exchange exchange = Exchange::kPlain;
  std::int32_t timeout = 0;
  std::size_t capacity = hid::kReplyArea;  // largest reply taken (1..kReplyArea); longer: -52
};
struct ReplyWait {
  SerialWait serial;
  HidWaitKind hid;
};

// How a serial command travels. Hex frames carry [command][data] (body[0] is the command) and
// are answered by a '&' hex frame with one status byte; the HID link has no hex frames. Raw
// frames ([length 2][body][check], the ID module's) are answered by a raw frame, which the raw
// frame receiver waits for wait.serial.timeout seconds; HID frames are raw frames already.
enum class Framing : std::uint8_t { kBody, kHexAmp, kHexParen, kRaw };

// A reply split into its parts. data points into the port's own reply area and stays valid
// until the port's next Transact.
struct PortReply {
  enum class Stage : std::uint8_t {
    kNotSent,    // refused before anything was written (bad input, closed link)
    kTransport,  // the write or the wait for the reply failed
    kParse,      // a reply came but failed its check
    kDone,       // reply parsed; look at status
  };
  Stage stage = Stage::kNotSent;
  std::array<std::uint8_t, 2> status{};  // hex frames: status[0] only, status[1] is 0
  std::span<const std::uint8_t> data;
  // How many bytes the receiver delivered (from stage kParse on): a reply's size tells some
  // callers whether it is worth parsing at all.
  std::size_t received = 0;

  bool StatusOk() const { return status[0] == 0 && status[1] == 0; }
};

class CommandPort {
 public:
  virtual ~CommandPort() = default;
  virtual Route kind() const = 0;
  // Largest body (hex frames: data) a command carries on this link.
  virtual std::size_t max_body() const = 0;

  // Sends one command and collects its reply. Results: MIREQ_OK with reply parsed (status not
  // judged: that is the operation's business); MIREQ_E_INVALID_INPUT for a body longer than the
  // link carries or a framing the link does not have, before anything is sent; else the
  // failure of the link (open, write, wait) or of the reply's checks (-22 ...).
  virtual Result Transact(std::span<const std::uint8_t> body, const ReplyWait& wait,
                          PortReply& reply, Framing framing = Framing::kBody) = 0;

  // Drops the connection to the reader and makes it again, so a reader plugged in anew is
  // found (HID power-on does this). MIREQ_OK, or MIREQ_E_OPEN_PORT_FAILED when no reader is
  // reachable afterwards. The serial line stays as it is.
  virtual Result Reconnect() { return MIREQ_OK; }

  // For operations that hold the link for a sequence of commands. kIfClosed leaves an open
  // link as it is; kAfresh closes it and opens the same device again. MIREQ_OK or the failure
  // of the open (serial: -19, -1; HID: -1 when no reader is found).
  enum class Opening : std::uint8_t { kIfClosed, kAfresh };
  virtual Result Open(Opening /*opening*/) { return MIREQ_OK; }
  virtual void Close() {}
};

// ---------------------------------------------------------------------------------------------
// Serial

// What the serial port needs of a line: the receivers' byte source, plus open and write.
class SerialLine : public ByteSource {
 public:
  // Opens the line, closing it first when it is open.
  virtual Result Open(std::int32_t port_number, std::int32_t baud) = 0;
  virtual void Close() = 0;
  // Throws away unread input, then writes all bytes.
  virtual Result Write(std::span<const std::uint8_t> bytes) = 0;
};

// The process's serial link as a line.
class SerialLinkLine final : public SerialLine {
 public:
  explicit SerialLinkLine(SerialLink& link) : link_(link) {}
  bool IsOpen() const override { return link_.IsOpen(); }
  std::ptrdiff_t ReadQueued(std::span<std::uint8_t> into) override {
    return link_.ReadQueued(into);
  }
  WaitResult WaitReadable(std::int64_t timeout_ms) override {
    return link_.WaitReadable(timeout_ms);
  }
  platform::Clock& clock() override { return link_.clock(); }
  Result Open(std::int32_t port_number, std::int32_t baud) override {
    return link_.Open(port_number, baud);
  }
  void Close() override { link_.Close(); }
  Result Write(std::span<const std::uint8_t> bytes) override { return link_.Write(bytes); }

 private:
  SerialLink& link_;
};

struct SerialPolicy {
  // Open the line with port/baud when a command finds it closed; otherwise a closed line gives
  // -20. Open() uses port/baud either way.
  bool open_on_demand = false;
  std::int32_t port = 0;
  std::int32_t baud = 9600;
  // Written as ESC '%' c before every command when it names an extension port ('A'..'k').
  char extension_port = '0';
};

class SerialCommandPort final : public CommandPort {
 public:
  SerialCommandPort(SerialLine& line, SerialPolicy policy) : line_(line), policy_(policy) {}

  void set_policy(const SerialPolicy& policy) { policy_ = policy; }

  Route kind() const override { return Route::kSerial; }
  std::size_t max_body() const override { return frame::kMaxCommandBody; }
  Result Transact(std::span<const std::uint8_t> body, const ReplyWait& wait, PortReply& reply,
                  Framing framing = Framing::kBody) override;
  Result Open(Opening opening) override;
  void Close() override { line_.Close(); }

 private:
  Result Receive(const ReplyWait& wait, Framing framing, std::size_t& length);

  SerialLine& line_;
  SerialPolicy policy_;
  std::array<std::uint8_t, frame::kMaxCommandFrame + 1> frame_{};
  std::array<std::uint8_t, frame::kMaxReply + 1> received_{};
  std::array<std::uint8_t, frame::kMaxReply> data_{};
};

}  // namespace mireq::link
