// What the imaging layer needs of the platform: drawing text with the module's fonts and the
// JPEG codec. One implementation per platform, chosen by the build (linux/: FreeType,
// fontconfig and libjpeg-turbo).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result_codes.h"
#include "imaging/image.h"

namespace mireq::imaging {

// A font as the face renderers ask for it: family name (UTF-8), cell height and average
// character width in pixels, weight (400 regular, 700 bold), and whether variable pitch is
// requested. Default character set, no italic, underline or strike-out.
struct FontSpec {
  const char* face;
  int height;
  int width;
  int weight;
  bool variable_pitch;

  friend bool operator==(const FontSpec& a, const FontSpec& b);
};

// Draws text on 24-bit images.
class TextPainter {
 public:
  virtual ~TextPainter() = default;

  // Draws GBK text in black on a transparent background: the top-left corner of the first
  // character cell at (left, top), no wrapping. The text ends at its first zero byte or at
  // the end of the span. Pixels outside the image are skipped.
  virtual Result DrawText(Image& image, const FontSpec& font, std::span<const std::uint8_t> gbk,
                          int left, int top) = 0;
};

// Makes the module's fonts available to this process. Done once; the mark is kept for the
// life of the process. A failure is reported every time until an attempt succeeds.
Result AddModuleFonts();

// True once AddModuleFonts has succeeded in this process.
bool ModuleFontsAdded();

// The platform's painter. AddModuleFonts must have succeeded.
TextPainter& PlatformTextPainter();

// Which faces serve a font, for diagnostics: family names and files, main face first.
// Empty before AddModuleFonts has succeeded or when no face serves the font.
std::string DescribeFont(const FontSpec& font);

// JPEG quality of every JPEG file the module writes (0..100, libjpeg's scale).
inline constexpr int kJpegQuality = 75;

// Encodes an image as a baseline JPEG file at kJpegQuality, replacing out.
bool EncodeJpeg(const Image& image, std::vector<std::uint8_t>& out);

// Decodes a JPEG file to a 24-bit image; an empty image when it is not a JPEG this codec reads
// or its sizes are beyond kMaxImageSide.
Image DecodeJpeg(std::span<const std::uint8_t> file);

}  // namespace mireq::imaging
