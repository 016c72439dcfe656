// The serial port code that is the same on every platform: each OS file keeps only the device
// path of a port number and the operations on an open device.
#include "platform/serial_port.h"

namespace mireq::platform {

SerialPort::~SerialPort() {
  Close();
}

bool SerialPort::Open(int port_number, int baud) {
  if (port_number <= 0) {
    Close();
    return false;
  }
  return OpenPath(DevicePath(port_number), baud);
}

}  // namespace mireq::platform
