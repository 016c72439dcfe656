#include "peer_user.h"

#include <cstdio>
#include <string>

namespace mireq::bridge {
namespace {

// How the kernel prints an address in its socket tables: each 32-bit word of the address, as
// it is in memory (network order), printed as a host-order number in hex. On the little-endian
// machines this runs on, 127.0.0.1 reads 0100007F.
std::string TableAddress(const std::array<std::uint8_t, 16>& bytes, int words) {
  std::string out;
  char text[9];
  for (int w = 0; w < words; ++w) {
    const std::uint8_t* b = bytes.data() + w * 4;
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", b[3], b[2], b[1], b[0]);
    out += text;
  }
  return out;
}

// The end as the table prints it: "ADDRESS:PORT".
std::string TableEnd(const TcpEnd& end, bool v4_table) {
  std::array<std::uint8_t, 16> bytes{};
  if (v4_table) {
    if (end.v6) return {};
    bytes = end.address;
  } else if (end.v6) {
    bytes = end.address;
  } else {
    // IPv4-mapped: ::ffff:a.b.c.d
    bytes[10] = 0xff;
    bytes[11] = 0xff;
    for (int i = 0; i < 4; ++i) bytes[12 + i] = end.address[i];
  }
  char port[6];
  std::snprintf(port, sizeof port, "%04X", end.port);
  return TableAddress(bytes, v4_table ? 1 : 4) + ":" + port;
}

}  // namespace

long long OwnerInSocketTable(std::string_view table, bool v4_table, const TcpEnd& peer,
                             const TcpEnd& local) {
  const std::string own = TableEnd(peer, v4_table);
  const std::string remote = TableEnd(local, v4_table);
  if (own.empty() || remote.empty()) return -1;
  std::size_t at = 0;
  while (at < table.size()) {
    std::size_t end = table.find('\n', at);
    if (end == std::string_view::npos) end = table.size();
    const std::string_view line = table.substr(at, end - at);
    at = end + 1;
    // sl local rem st tx:rx tr:when retrnsmt uid ...
    std::string_view fields[8];
    std::size_t count = 0;
    std::size_t i = 0;
    while (count < 8 && i < line.size()) {
      while (i < line.size() && line[i] == ' ') ++i;
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ') ++i;
      if (i > start) fields[count++] = line.substr(start, i - start);
    }
    if (count < 8 || fields[1] != own || fields[2] != remote) continue;
    long long uid = 0;
    for (char c : fields[7]) {
      if (c < '0' || c > '9') return -1;
      uid = uid * 10 + (c - '0');
    }
    return uid;
  }
  return -1;
}

}  // namespace mireq::bridge
