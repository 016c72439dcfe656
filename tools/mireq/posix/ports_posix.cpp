// Ports as sysfs and the MIREQ_COM<n> variables show them.
#include <cstdlib>
#include <filesystem>

#include "ports.h"

extern char** environ;

namespace mireq::cli {

Json ListPorts(bool all_hid) {
  const char* sysfs = std::getenv("MIREQ_SYSFS");
  const std::filesystem::path root = sysfs != nullptr && *sysfs ? sysfs : "/sys";
  return DescribePorts(FindSerialPorts(root, ComMappings(environ)), FindHidDevices(root), all_hid);
}

}  // namespace mireq::cli
