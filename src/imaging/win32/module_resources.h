// Resources of the module this code is linked into (the DLL, or a program that carries the
// same resource script).
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

namespace mireq::imaging {

// Resource ids of the resource script (resources/Mireq_GetCardInfo.rc).
inline constexpr int kOcrFontResource = 204;
inline constexpr int kChineseFontResource = 205;

// The bytes of resource id of that type; empty when the module has none.
std::span<const std::uint8_t> ModuleResource(int id, LPCSTR type);

}  // namespace mireq::imaging
