// The local channel through which `mireq-bridge --approve ORIGIN` (and --deny, --revoke,
// --list) reaches a running bridge, open to the same user only. POSIX: a Unix socket in the
// bridge's private state folder (the folder is 0700 and the peer's user id is checked as well).
// Windows: the named pipe \\.\pipe\mireq-bridge-<user>-<port>, whose access list lets in that
// user alone, remote clients refused; the bridge creates it first or not at all, so no other
// program can sit on the name before it.
//
// One line in, the answer out, then the bridge closes the connection:
//   "approve ORIGIN [CODE]"  "ok CODE" (the one request approved), "none", or "several N"
//                            (N requests of ORIGIN wait and no code names one)
//   "deny ORIGIN"     "ok N" or "ok N revoked" (its token was taken away too) or "none"
//   "revoke ORIGIN"   "ok" or "none"
//   "list"            "paired ORIGIN" and "waiting ORIGIN code CODE" lines, then "ok"
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "pairing.h"

namespace mireq::bridge {

class ApproveChannel {
 public:
  // Listens at path (a stale socket there is replaced; a pipe name someone holds is not) on a
  // thread of its own. Throws std::system_error when it cannot.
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

// The channel's path for the bridge on port: its socket in state_folder, or its pipe's name.
std::filesystem::path ApproveChannelPath(const std::filesystem::path& state_folder, int port);

// The answer to one command line, as both transports send it (without the last newline).
std::string AnswerCommand(Pairing& pairing, const std::string& line);

}  // namespace mireq::bridge
