// What the simulated reader answers to the device queries: firmware version, module versions,
// the ID module's baud-rate command and the beeper.
#pragma once

#include <string_view>

#include "sim/reader.h"

namespace mireq::sim {

// The versions the simulated reader reports. Module versions are exactly 10 characters.
inline constexpr std::string_view kFirmwareVersion = "MIREQ-SIM FW 2.1.7";
inline constexpr std::string_view kCkVersion = "CK-V1.0.02";
inline constexpr std::string_view kMmVersion = "MM-V1.2.04";
inline constexpr std::string_view kCardVersion = "CD-V1.0.07";
inline constexpr std::string_view kZwVersion = "ZW-V3.0.05";
inline constexpr std::string_view kIcVersion = "IC-V2.3.01";
inline constexpr std::string_view kFjVersion = "FJ-V1.1.00";

// Adds the handlers and the recognizer of the module version escape sequences.
void RegisterDeviceQueries(Reader& reader);

}  // namespace mireq::sim
