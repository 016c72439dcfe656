// The local channel through which `mireq-bridge --approve ORIGIN` answers a pairing request of
// a running bridge: a Unix socket in the bridge's private state folder, open to the same user
// only (the folder is 0700 and the peer's user id is checked as well).
//
// Lines: "approve ORIGIN" or "deny ORIGIN" in; "ok N" (requests answered) or "none" out.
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

// Sends "approve ORIGIN" (approve true) or "deny ORIGIN" to the bridge listening at path.
// Returns the bridge's answer line, or an error text starting with "error:".
std::string SendApproval(const std::filesystem::path& path, const std::string& origin,
                         bool approve);

// The channel's socket path for the bridge on port in state_folder.
std::filesystem::path ApproveSocketPath(const std::filesystem::path& state_folder, int port);

}  // namespace mireq::bridge
