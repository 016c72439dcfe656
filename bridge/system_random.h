// The operating system's random source, for the pairing tokens.
#pragma once

#include <span>

namespace mireq::bridge {

// Fills bytes from the OS random source. Throws std::system_error when the source fails.
void FillFromSystemRandom(std::span<unsigned char> bytes);

}  // namespace mireq::bridge
