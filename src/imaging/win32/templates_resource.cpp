// Card templates as bitmap resources 206..209. A bitmap resource is a BMP file without its
// file header; the header is put back so that the module's own BMP codec reads it.
#include <array>
#include <cstring>
#include <vector>

#include "imaging/embedded_files.h"
#include "imaging/win32/module_resources.h"

namespace mireq::imaging {
namespace {

// Bytes of the colour table that sits between the information header and the pixels.
std::size_t ColourTableBytes(std::span<const std::uint8_t> dib) {
  if (dib.size() < sizeof(BITMAPINFOHEADER)) return 0;
  BITMAPINFOHEADER header;
  std::memcpy(&header, dib.data(), sizeof header);
  std::size_t entries = header.biClrUsed;
  if (entries == 0 && header.biBitCount <= 8) entries = std::size_t{1} << header.biBitCount;
  std::size_t bytes = entries * 4;
  if (header.biSize == sizeof(BITMAPINFOHEADER) && header.biCompression == BI_BITFIELDS) {
    bytes += 12;
  }
  return bytes;
}

std::vector<std::uint8_t> FileFromResource(int id) {
  const std::span<const std::uint8_t> dib = ModuleResource(id, MAKEINTRESOURCEA(2) /*RT_BITMAP*/);
  if (dib.size() < sizeof(BITMAPINFOHEADER)) return {};
  std::uint32_t info_size = 0;
  std::memcpy(&info_size, dib.data(), 4);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfSize = static_cast<DWORD>(sizeof file + dib.size());
  file.bfOffBits = static_cast<DWORD>(sizeof file + info_size + ColourTableBytes(dib));
  std::vector<std::uint8_t> bytes(sizeof file + dib.size());
  std::memcpy(bytes.data(), &file, sizeof file);
  std::memcpy(bytes.data() + sizeof file, dib.data(), dib.size());
  return bytes;
}

}  // namespace

std::span<const std::uint8_t> TemplateFile(int id) {
  static std::array<std::vector<std::uint8_t>, 4> files;
  static std::array<bool, 4> made{};
  if (id < 206 || id > 209) return {};
  const std::size_t slot = static_cast<std::size_t>(id - 206);
  if (!made[slot]) {
    files[slot] = FileFromResource(id);
    made[slot] = true;
  }
  return files[slot];
}

}  // namespace mireq::imaging
