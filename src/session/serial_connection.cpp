#include "session/serial_connection.h"

#include <array>

#include "link/frame_codec.h"
#include "link/receivers.h"
#include "session/reader_context.h"

namespace mireq::session {

namespace {

constexpr std::int32_t kRate9600 = 9600;
constexpr std::int32_t kRate115200 = 115200;
// Ports whose readers may have extension ports to switch to at connect time.
constexpr std::int32_t kLastExtensionSwitchPort = 16;
constexpr std::size_t kSetRateReplyCapacity = 255;

}  // namespace

Result SetRateExchange(std::uint8_t rate_code, std::int32_t line_rate, std::int32_t wait_ms) {
  link::SerialLink& serial = Serial();
  // line_rate matters just when the link is closed; an open link is used at the rate it already
  // has, so the caller must have opened it at the right one.
  if (!serial.IsOpen() && serial.Open(PortNumber(), line_rate) != MIREQ_OK) {
    return MIREQ_E_PORT_NOT_OPEN;
  }
  if (Result r = SwitchToExtensionPort(); r != MIREQ_OK) return r;

  std::array<std::uint8_t, frame::NibbleFrameSize(4) + 1> command{};
  std::size_t command_length = 0;
  const std::uint8_t data[] = {rate_code};
  if (Result r = frame::BuildNibbleTwoBytes(0x30, 0x01, data, command, command_length);
      r != MIREQ_OK) {
    return r;
  }
  if (Result r = serial.Write(command.data(), command_length); r != MIREQ_OK) return r;

  std::array<std::uint8_t, kSetRateReplyCapacity + 1> reply_text{};
  std::size_t reply_length = 0;
  if (Result r = link::ReceiveFrameMs(serial, kSetRateReplyCapacity, reply_text, reply_length,
                                      wait_ms, link::kStxEtx);
      r != MIREQ_OK) {
    return r;
  }
  std::array<std::uint8_t, kSetRateReplyCapacity> data_out{};
  frame::Reply reply;
  if (Result r =
          frame::ParseNibbleReply(std::span(reply_text.data(), reply_length), data_out, reply);
      r != MIREQ_OK) {
    return r;
  }
  // Status bytes 00 05 pass and 01 05 fail.
  if (reply.status[0] != 0 && reply.status[1] != 0) return MIREQ_E_EXECUTION_FAILED;
  return MIREQ_OK;
}

Result SettleLineRate(std::int32_t rate, std::int32_t wait_ms) {
  const std::int32_t other = rate == kRate9600 ? kRate115200 : kRate9600;
  const std::uint8_t code = rate == kRate9600 ? kSetRateCode9600 : kSetRateCode115200;
  link::SerialLink& serial = Serial();
  if (serial.Open(PortNumber(), rate) != MIREQ_OK) return MIREQ_E_OPEN_PORT_FAILED;
  if (SetRateExchange(code, rate, wait_ms) == MIREQ_OK) return MIREQ_OK;
  (void)serial.Open(PortNumber(), other);
  const Result moved = SetRateExchange(code, other, wait_ms);
  if (serial.Open(PortNumber(), rate) != MIREQ_OK) return MIREQ_E_OPEN_PORT_FAILED;
  return moved;
}

Result ConnectSerial(std::int32_t port, char extension_port, std::int32_t baud) {
  ReaderContext& context = Context();
  // Stored before any exchange because SetRateExchange takes port and extension port from the
  // context. The values stay there when the connect fails.
  context.port_number = port;
  context.baud = baud;
  context.extension_port = extension_port;
  link::SerialLink& serial = context.serial;

  // A reader behind an extension port is first told where the commands go, at 9600.
  if (port >= 1 && port <= kLastExtensionSwitchPort && baud == kRate9600 &&
      frame::IsExtensionPort(extension_port)) {
    serial.Close();
    // A failed open is passed over here, as the open at baud below settles the result; a failed
    // write of the switch ends the connect.
    if (serial.Open(port, kRate9600) == MIREQ_OK &&
        serial.WriteExtensionPortSwitch(extension_port) != MIREQ_OK) {
      return MIREQ_E_OPEN_PORT_FAILED;
    }
  }

  serial.Close();
  Result opened = serial.Open(port, baud);

  // Other rates, 19200 for example, skip the probe, and success then means no more than that the
  // port opened.
  if (context.probing && (baud == kRate9600 || baud == kRate115200)) {
    // The reader may still be at the other rate from an earlier session: ask at the wanted
    // rate first, then at the other one for a move to the wanted rate.
    const std::int32_t other = baud == kRate9600 ? kRate115200 : kRate9600;
    // The code names the wanted rate and is the same in both attempts. For baud 115200, code 04
    // goes out at 115200 first; if that fails, it goes out again at 9600, asking the reader to
    // move up.
    const std::uint8_t code = baud == kRate9600 ? kSetRateCode9600 : kSetRateCode115200;
    if (SetRateExchange(code, baud, kConnectSetRateWaitMs) == MIREQ_OK) {
      return serial.IsOpen() ? MIREQ_OK : MIREQ_E_OPEN_PORT_FAILED;
    }
    serial.Open(port, other);
    if (SetRateExchange(code, other, kConnectSetRateWaitMs) != MIREQ_OK) {
      // Later connects then skip the probe and succeed on the open alone, until ResetReaderContext
      // sets the flag again.
      context.probing = false;
      serial.Close();
      return MIREQ_E_OPEN_PORT_FAILED;
    }
    // The reader has just accepted the move at the other rate, so the line must follow it to baud.
    opened = serial.Open(port, baud);
  }
  if (opened != MIREQ_OK) return MIREQ_E_OPEN_PORT_FAILED;
  return serial.IsOpen() ? MIREQ_OK : MIREQ_E_OPEN_PORT_FAILED;
}

Result DisconnectSerial() {
  ReaderContext& context = Context();
  context.serial.Close();
  // RouteFor sends -1 to the serial route, so operations after a disconnect no longer reach HID or
  // the library by port number.
  context.port_number = -1;
  context.baud = -1;
  return MIREQ_OK;
}

}  // namespace mireq::session
