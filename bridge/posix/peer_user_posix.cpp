#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "peer_user.h"

namespace mireq::bridge {

PeerUser PeerUserOf(const TcpEnd& peer, const TcpEnd& local) {
  // An IPv4 peer's socket may be an IPv6 one (dual-stack): look in both tables.
  for (const bool v4_table : {true, false}) {
    if (v4_table && peer.v6) continue;
    std::ifstream in(v4_table ? "/proc/net/tcp" : "/proc/net/tcp6");
    if (!in) continue;
    const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const long long uid = OwnerInSocketTable(table, v4_table, peer, local);
    if (uid < 0) continue;
    return uid == static_cast<long long>(::geteuid()) ? PeerUser::kSame : PeerUser::kOther;
  }
  return PeerUser::kNotListed;
}

bool PeerAllowed(PeerUser user) {
  return user == PeerUser::kSame;
}

}  // namespace mireq::bridge
