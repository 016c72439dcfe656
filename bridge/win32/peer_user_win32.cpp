// winsock2 before windows.h, iphlpapi after both.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <cstring>
#include <optional>
#include <vector>

#include "peer_user.h"

namespace mireq::bridge {
namespace {

// The extended TCP table of family, owning processes included; empty when the system says none.
std::vector<unsigned char> OwnerTable(ULONG family) {
  std::vector<unsigned char> buffer(16 * 1024);
  for (int tries = 0; tries < 4; ++tries) {
    DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD status =
        GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
    if (status == NO_ERROR) return buffer;
    if (status != ERROR_INSUFFICIENT_BUFFER) return {};
    buffer.resize(size + 4096);  // connections come and go between the calls
  }
  return {};
}

std::array<std::uint8_t, 16> Mapped(const TcpEnd& end) {
  std::array<std::uint8_t, 16> bytes{};
  if (end.v6) return end.address;
  bytes[10] = 0xff;
  bytes[11] = 0xff;
  std::memcpy(bytes.data() + 12, end.address.data(), 4);
  return bytes;
}

bool PortIs(DWORD table_port, std::uint16_t port) {
  return ntohs(static_cast<u_short>(table_port)) == port;
}

// The process whose socket has peer as its own end and local as its far end.
std::optional<DWORD> OwningProcess(const TcpEnd& peer, const TcpEnd& local) {
  if (!peer.v6) {
    const std::vector<unsigned char> buffer = OwnerTable(AF_INET);
    if (!buffer.empty()) {
      const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
      for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = table->table[i];
        if (std::memcmp(&row.dwLocalAddr, peer.address.data(), 4) == 0 &&
            PortIs(row.dwLocalPort, peer.port) &&
            std::memcmp(&row.dwRemoteAddr, local.address.data(), 4) == 0 &&
            PortIs(row.dwRemotePort, local.port)) {
          return row.dwOwningPid;
        }
      }
    }
  }
  // An IPv6 peer, or an IPv4 one on a dual-stack socket.
  const std::vector<unsigned char> buffer = OwnerTable(AF_INET6);
  if (buffer.empty()) return std::nullopt;
  const std::array<std::uint8_t, 16> own = Mapped(peer);
  const std::array<std::uint8_t, 16> remote = Mapped(local);
  const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
    if (std::memcmp(row.ucLocalAddr, own.data(), 16) == 0 && PortIs(row.dwLocalPort, peer.port) &&
        std::memcmp(row.ucRemoteAddr, remote.data(), 16) == 0 &&
        PortIs(row.dwRemotePort, local.port)) {
      return row.dwOwningPid;
    }
  }
  return std::nullopt;
}

// The user SID of process's token, as bytes; empty when it cannot be read.
std::vector<unsigned char> UserOf(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> info(size);
  std::vector<unsigned char> sid;
  if (size > 0 && GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
    const auto* user = reinterpret_cast<const TOKEN_USER*>(info.data());
    const DWORD length = GetLengthSid(user->User.Sid);
    const auto* bytes = static_cast<const unsigned char*>(user->User.Sid);
    sid.assign(bytes, bytes + length);
  }
  CloseHandle(token);
  return sid;
}

}  // namespace

PeerUser PeerUserOf(const TcpEnd& peer, const TcpEnd& local) {
  const std::optional<DWORD> pid = OwningProcess(peer, local);
  if (!pid) return PeerUser::kNotListed;
  // This user's own processes are open to it: one that is not is another user's.
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *pid);
  if (process == nullptr) {
    return GetLastError() == ERROR_ACCESS_DENIED ? PeerUser::kOther : PeerUser::kUnknown;
  }
  const std::vector<unsigned char> theirs = UserOf(process);
  CloseHandle(process);
  const std::vector<unsigned char> ours = UserOf(GetCurrentProcess());
  if (theirs.empty() || ours.empty()) return PeerUser::kUnknown;
  return theirs == ours ? PeerUser::kSame : PeerUser::kOther;
}

bool PeerAllowed(PeerUser user) {
  return user != PeerUser::kOther;
}

}  // namespace mireq::bridge
