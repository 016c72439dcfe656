// Text through FreeType, with font families resolved by fontconfig under the module's own
// font mapping (resources/fonts.conf, embedded).
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "imaging/backend.h"
#include "imaging/embedded_files.h"
#include "platform/codepage.h"

namespace mireq::imaging {

namespace {

// One face of a resolved font, sized for it.
struct SizedFace {
  FT_Face face = nullptr;
  bool embolden = false;
  std::string file;
};

// A font of the face table: its main face first, then the faces that supply what the main
// face lacks (Chinese glyphs for OCR-B).
struct ResolvedFont {
  std::size_t id = 0;
  FontSpec wanted{};
  std::string face_name;  // owns the text wanted.face points to
  std::vector<SizedFace> faces;
  int ascent = 0;  // pixels from the top of the cell to the baseline
};

struct CachedGlyph {
  int left = 0;
  int top = 0;  // from the baseline up
  int width = 0;
  int rows = 0;
  int advance = 0;
  std::vector<std::uint8_t> coverage;
};

// Synthetic bold where the face has no bold of its own, as a Windows font would get.
constexpr int kBoldWeight = 600;

// The weights of the average character width of a Latin font (the lower-case letters a..z,
// then space), in thousandths.
constexpr int kAverageWidthWeights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6,  35, 20, 56,
                                          56, 17, 4,  49, 56,  71, 31, 10, 18, 3, 18, 2,  166};

double AverageWidthUnits(FT_Face face) {
  double sum = 0;
  for (int i = 0; i < 27; ++i) {
    const FT_ULong code = i < 26 ? static_cast<FT_ULong>('a' + i) : ' ';
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0) {
      sum = 0;
      break;
    }
    sum += kAverageWidthWeights[i] * static_cast<double>(face->glyph->metrics.horiAdvance);
  }
  if (sum > 0) return sum / 1000.0;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 != nullptr && os2->xAvgCharWidth > 0) return os2->xAvgCharWidth;
  return face->units_per_EM / 2.0;
}

// Sizes a face so that its cell (ascent plus descent) is height pixels and its average
// character width is width pixels. A face that only fills in for glyphs the main face lacks
// keeps its own proportions: the width asked for belongs to the main face's design (OCR-B's
// narrow cells would make Chinese glyphs wider than the layout leaves them). Returns the
// ascent in pixels.
int SizeFace(FT_Face face, const FontSpec& wanted, bool main_face) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  double ascent = face->ascender;
  double descent = -face->descender;
  if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
    ascent = os2->usWinAscent;
    descent = os2->usWinDescent;
  }
  if (ascent + descent <= 0) {
    ascent = face->units_per_EM * 0.8;
    descent = face->units_per_EM * 0.2;
  }
  const double units = face->units_per_EM;
  const double y_ppem = wanted.height * units / (ascent + descent);
  const double x_ppem = main_face ? wanted.width * units / AverageWidthUnits(face) : y_ppem;
  FT_Set_Char_Size(face, std::lround(x_ppem * 64), std::lround(y_ppem * 64), 72, 72);
  return static_cast<int>(std::lround(ascent * y_ppem / units));
}

bool FaceIsBold(FT_Face face) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 != nullptr && os2->usWeightClass >= kBoldWeight) return true;
  return (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
}

class FontSystem {
 public:
  ~FontSystem() {
    for (auto& font : fonts_) {
      for (SizedFace& face : font->faces) FT_Done_Face(face.face);
    }
    if (library_ != nullptr) FT_Done_FreeType(library_);
    if (config_ != nullptr) FcConfigDestroy(config_);
  }

  bool ready() const { return ready_; }

  Result Start() {
    if (ready_) return MIREQ_OK;
    if (library_ == nullptr && FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      return MIREQ_E_EXECUTION_FAILED;
    }
    if (config_ == nullptr) {
      FcConfig* config = FcInitLoadConfig();
      if (config == nullptr) return MIREQ_E_EXECUTION_FAILED;
      const std::span<const std::uint8_t> mapping = FindEmbeddedFile("fonts.conf");
      const std::string text(mapping.begin(), mapping.end());
      if (text.empty() ||
          !FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(text.c_str()),
                                          FcTrue) ||
          !FcConfigBuildFonts(config)) {
        FcConfigDestroy(config);
        return MIREQ_E_EXECUTION_FAILED;
      }
      config_ = config;
    }
    ready_ = true;
    return MIREQ_OK;
  }

  const ResolvedFont* Resolve(const FontSpec& wanted) {
    for (const auto& font : fonts_) {
      if (font->wanted == wanted) return font.get();
    }
    auto font = std::make_unique<ResolvedFont>();
    font->id = fonts_.size();
    font->face_name = wanted.face;
    font->wanted = wanted;
    font->wanted.face = font->face_name.c_str();
    if (!Load(*font)) return nullptr;
    fonts_.push_back(std::move(font));
    return fonts_.back().get();
  }

  const CachedGlyph* Glyph(const ResolvedFont& font, char32_t code) {
    const std::uint64_t key = static_cast<std::uint64_t>(font.id) << 32 | code;
    if (auto found = glyphs_.find(key); found != glyphs_.end()) return &found->second;
    if (glyphs_.size() >= kGlyphCacheLimit) glyphs_.clear();

    const SizedFace* chosen = &font.faces.front();
    FT_UInt index = 0;
    for (const SizedFace& face : font.faces) {
      index = FT_Get_Char_Index(face.face, code);
      if (index != 0) {
        chosen = &face;
        break;
      }
    }
    FT_Face face = chosen->face;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return nullptr;
    FT_GlyphSlot slot = face->glyph;
    FT_Pos advance = slot->advance.x;
    if (chosen->embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      // One pixel wider strokes and advance: what a drawing system does for a face with no bold.
      // A face filling in for the main one keeps its advance: the layout leaves Chinese glyphs
      // of OCR-B texts no more room than their plain width.
      FT_Outline_EmboldenXY(&slot->outline, 64, 0);
      if (chosen == &font.faces.front()) advance += 64;
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return nullptr;

    CachedGlyph glyph;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = static_cast<int>(slot->bitmap.width);
    glyph.rows = static_cast<int>(slot->bitmap.rows);
    glyph.advance = static_cast<int>((advance + 32) >> 6);
    glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * glyph.rows);
    for (int y = 0; y < glyph.rows; ++y) {
      std::memcpy(glyph.coverage.data() + static_cast<std::size_t>(y) * glyph.width,
                  slot->bitmap.buffer + static_cast<std::ptrdiff_t>(y) * slot->bitmap.pitch,
                  static_cast<std::size_t>(glyph.width));
    }
    return &glyphs_.emplace(key, std::move(glyph)).first->second;
  }

  std::string Describe(const FontSpec& wanted) {
    const ResolvedFont* font = Resolve(wanted);
    if (font == nullptr) return {};
    std::string text;
    for (const SizedFace& face : font->faces) {
      if (!text.empty()) text += ", ";
      text += face.face->family_name != nullptr ? face.face->family_name : "?";
      if (face.embolden) text += " (synthetic bold)";
      text += " <" + face.file + ">";
    }
    return text;
  }

 private:
  static constexpr std::size_t kGlyphCacheLimit = 8192;

  bool AddFace(ResolvedFont& font, FcPattern* match) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) return false;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FT_Face face = nullptr;
    if (FT_New_Face(library_, reinterpret_cast<const char*>(file), index, &face) != 0) {
      return false;
    }
    if (!FT_IS_SCALABLE(face)) {
      FT_Done_Face(face);
      return false;
    }
    const int ascent = SizeFace(face, font.wanted, font.faces.empty());
    if (font.faces.empty()) font.ascent = ascent;
    SizedFace sized;
    sized.face = face;
    sized.embolden = font.wanted.weight >= kBoldWeight && !FaceIsBold(face);
    sized.file = reinterpret_cast<const char*>(file);
    font.faces.push_back(std::move(sized));
    return true;
  }

  bool Load(ResolvedFont& font) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.wanted.face));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(font.wanted.weight));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(config_, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (sorted == nullptr) return false;

    // The best match, then the first faces that cover Chinese and Latin if it does not.
    bool has_chinese = false;
    bool has_latin = false;
    for (int i = 0; i < sorted->nfont; ++i) {
      FcCharSet* charset = nullptr;
      if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch) {
        continue;
      }
      const bool chinese = FcCharSetHasChar(charset, 0x4E2D);
      const bool latin = FcCharSetHasChar(charset, 'A');
      const bool wanted = font.faces.empty() || (chinese && !has_chinese) || (latin && !has_latin);
      if (wanted && AddFace(font, sorted->fonts[i])) {
        has_chinese = has_chinese || chinese;
        has_latin = has_latin || latin;
      }
      if (has_chinese && has_latin) break;
    }
    FcFontSetDestroy(sorted);
    return !font.faces.empty();
  }

  bool ready_ = false;
  FT_Library library_ = nullptr;
  FcConfig* config_ = nullptr;
  std::vector<std::unique_ptr<ResolvedFont>> fonts_;
  std::unordered_map<std::uint64_t, CachedGlyph> glyphs_;
};

FontSystem& Fonts() {
  static FontSystem fonts;
  return fonts;
}

class FreeTypePainter final : public TextPainter {
 public:
  Result DrawText(Image& image, const FontSpec& font, std::span<const std::uint8_t> gbk, int left,
                  int top) override {
    if (image.empty() || image.bits() != 24) return MIREQ_E_INVALID_INPUT;
    if (!Fonts().ready()) return MIREQ_E_EXECUTION_FAILED;
    const ResolvedFont* resolved = Fonts().Resolve(font);
    if (resolved == nullptr) return MIREQ_E_EXECUTION_FAILED;
    platform::DecodeGbk(gbk, text_);
    const int baseline = top + resolved->ascent;
    int pen = left;
    for (const char32_t code : text_) {
      const CachedGlyph* glyph = Fonts().Glyph(*resolved, code);
      if (glyph == nullptr) continue;
      Blend(image, *glyph, pen + glyph->left, baseline - glyph->top);
      pen += glyph->advance;
    }
    return MIREQ_OK;
  }

 private:
  // Darkens the image by the glyph's coverage: black ink, the background showing through.
  static void Blend(Image& image, const CachedGlyph& glyph, int x0, int y0) {
    for (int y = 0; y < glyph.rows; ++y) {
      const int iy = y0 + y;
      if (iy < 0 || iy >= image.height()) continue;
      const std::uint8_t* coverage =
          glyph.coverage.data() + static_cast<std::size_t>(y) * glyph.width;
      std::uint8_t* row = image.row(iy);
      for (int x = 0; x < glyph.width; ++x) {
        const int ix = x0 + x;
        const unsigned a = coverage[x];
        if (a == 0 || ix < 0 || ix >= image.width()) continue;
        std::uint8_t* p = row + 3 * ix;
        for (int c = 0; c < 3; ++c)
          p[c] = static_cast<std::uint8_t>((p[c] * (255 - a) + 127) / 255);
      }
    }
  }

  std::u32string text_;
};

}  // namespace

Result AddModuleFonts() {
  return Fonts().Start();
}

bool ModuleFontsAdded() {
  return Fonts().ready();
}

TextPainter& PlatformTextPainter() {
  static FreeTypePainter painter;
  return painter;
}

std::string DescribeFont(const FontSpec& font) {
  if (!Fonts().ready()) return {};
  return Fonts().Describe(font);
}

}  // namespace mireq::imaging
