// The local channel through which `mireq-bridge --approve ORIGIN` (and --deny, --revoke,
// --list) reaches a running bridge: a Unix socket in the bridge's private state folder, open to
// the same user only (the folder is 0700 and the peer's user id is checked as well).
//
// One line in, the answer out, then the bridge closes the connection:
//   "approve ORIGIN"  "ok N" (requests answered) or "none"
//   "deny ORIGIN"     "ok N" or "ok N revoked" (its token was taken away too) or "none"
//   "revoke ORIGIN"   "ok" or "none"
//   "list"            "paired ORIGIN" and "waiting ORIGIN" lines, then "ok"
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "pairing.h"

namespace mireq::bridge {

class ApproveChannel {
 public:
  // Listens at path (a stale socket there is replaced) on a thread of its own. Throws
  // std::system_error when it cannot.
  ApproveChannel(const std::filesystem::path& path, Pairing& pairing);
  ~ApproveChannel();
  ApproveChannel(const ApproveChannel&) = delete;
  ApproveChannel& operator=(const ApproveChannel&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Sends one command line (without its newline) to the bridge listening at path. Returns the
// bridge's whole answer without the last newline, or an error text starting with "error:".
std::string SendCommand(const std::filesystem::path& path, const std::string& line);

// The channel's socket path for the bridge on port in state_folder.
std::filesystem::path ApproveSocketPath(const std::filesystem::path& state_folder, int port);

}  // namespace mireq::bridge
