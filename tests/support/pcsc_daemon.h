// pcscd for tests: a daemon of its own in a private mount and network namespace (its socket
// path is fixed and vpcd listens on fixed ports, so two test runs at once would otherwise
// meet), with the simulator's cards joining its vpcd readers from threads of the test process.
// Needs root, unshare and pcscd with vsmartcard-vpcd (scripts/setup.sh test installs them).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <thread>

#include "sim/vpcd_card.h"

namespace mireq::testing {

// vpcd's two readers and the ports their cards connect to.
inline constexpr char kVpcdReader0[] = "Virtual PCD 00 00";
inline constexpr char kVpcdReader1[] = "Virtual PCD 00 01";
inline constexpr std::uint16_t kVpcdPort0 = 35963;

class PcscDaemon {
 public:
  ~PcscDaemon();
  // Starts the daemon and points this process's PC/SC clients at it (PCSCLITE_CSOCK_NAME, read
  // by pcsc-lite once per process). An empty text, or why this machine cannot.
  std::string Start();
  // SIGTERM; the socket goes away with the daemon.
  void Stop();
  pid_t pid() const { return pid_; }
  const std::string& folder() const { return folder_; }

 private:
  pid_t pid_ = -1;
  std::string folder_;
};

// A card in one of the daemon's vpcd readers for as long as the object lives (or until
// Remove). The constructor returns once the daemon reports the card present.
class VpcdCardInReader {
 public:
  VpcdCardInReader(const PcscDaemon& daemon, std::unique_ptr<sim::VpcdCard> card,
                   sim::VpcdOptions options = {});
  ~VpcdCardInReader();
  bool ready() const { return ready_; }
  // Takes the card out and waits until the daemon sees the reader empty.
  void Remove();

 private:
  std::unique_ptr<sim::VpcdCard> card_;
  sim::VpcdLink link_;
  std::thread thread_;
  std::string reader_;
  bool ready_ = false;
};

// Waits (a few seconds at most) until the reader shows a card, or shows none.
bool WaitForCard(const std::string& reader, bool present);

}  // namespace mireq::testing
