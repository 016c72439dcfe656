// Text through GDI. The module's fonts (resources 204 and 205) are added as private fonts of
// the process; a family the renderers ask for is used when the system has it, else the
// module's own font that stands in for it. Characters the chosen font lacks (Chinese in an
// OCR-B text) are drawn with the Chinese font on the same baseline.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/backend.h"
#include "imaging/win32/module_resources.h"
#include "platform/codepage.h"

namespace mireq::imaging {

namespace {

// Family names of the fonts the module carries (OCRB.otf, wqy-microhei.ttc).
constexpr const wchar_t* kOcrFamily = L"OCR B";
constexpr const wchar_t* kChineseFamily = L"WenQuanYi Micro Hei";

// The families the renderers ask for, each with the families that stand in for it, best first.
struct Substitute {
  // Matched byte for byte against the requested face, so spelling and case must agree.
  const char* asked;  // UTF-8, as in FontSpec::face
  const wchar_t* stand_ins[2];
};
// An asked family is tried under its own name before this table is consulted; null entries are
// skipped.
constexpr Substitute kSubstitutes[] = {
    {"OCR-B 10 BT", {kOcrFamily, nullptr}},
    {"\xE6\x96\xB9\xE6\xAD\xA3\xE9\xBB\x91\xE4\xBD\x93\xE7\xAE\x80\xE4\xBD\x93",  // 方正黑体简体
     {L"FZHei-B01S", kChineseFamily}},
    {"\xE9\xBB\x91\xE4\xBD\x93", {L"SimHei", kChineseFamily}},  // 黑体
};

// With length -1 the count includes the terminator, so n is 0 on failure and 1 for an empty
// string; both give an empty result. A two-character name gives n = 3 and is cut back to 2.
std::wstring Widen(const char* utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (n <= 1) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
  wide.resize(static_cast<std::size_t>(n - 1));
  return wide;
}

// Called only when a family matches, so one call is proof enough; returning 0 ends the
// enumeration.
int CALLBACK NoteFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FamilyPresent(HDC dc, const std::wstring& family) {
  // An empty name would make GDI enumerate all families and so appear present. The length limit
  // leaves room for the terminator, which the zeroed structure supplies.
  if (family.empty() || family.size() >= LF_FACESIZE) return false;
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  family.copy(wanted.lfFaceName, family.size());
  bool found = false;
  EnumFontFamiliesExW(dc, &wanted, NoteFamily, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

// A cached font request with its GDI handles. The main and chinese handles can be equal, which
// matters when they are deleted.
struct GdiFont {
  FontSpec wanted{};
  std::string asked;  // owns the text wanted.face points to
  std::wstring family;
  HFONT main = nullptr;
  HFONT chinese = nullptr;  // for characters the main font lacks; may be main itself
  int ascent = 0;
};

// With own_width false the width is 0 and GDI picks it from the height, so the fallback Chinese
// font keeps its natural proportions instead of being squeezed to the main font's width.
HFONT MakeFont(const std::wstring& family, const FontSpec& wanted, bool own_width) {
  LOGFONTW font{};
  font.lfHeight = wanted.height;  // positive: the cell height, as the renderers lay text out
  font.lfWidth = own_width ? wanted.width : 0;
  font.lfWeight = wanted.weight;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfOutPrecision = OUT_TT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = ANTIALIASED_QUALITY;
  font.lfPitchAndFamily = static_cast<BYTE>(wanted.variable_pitch ? VARIABLE_PITCH : DEFAULT_PITCH);
  family.copy(font.lfFaceName, std::min<std::size_t>(family.size(), LF_FACESIZE - 1));
  return CreateFontIndirectW(&font);
}

// Holds the memory DC and the fonts resolved so far, shared by the painter and DescribeFont. Start
// must succeed before Resolve is used, since Resolve measures and enumerates fonts through the DC.
// Entries are held by unique_ptr, so pointers returned earlier survive growth of the vector.
class FontSystem {
 public:
  ~FontSystem() {
    for (auto& font : fonts_) {
      // A shared handle must be deleted only once.
      if (font->chinese != font->main) DeleteObject(font->chinese);
      DeleteObject(font->main);
    }
    if (dc_ != nullptr) DeleteDC(dc_);
  }

  bool ready() const { return ready_; }
  HDC dc() const { return dc_; }

  // Can be called again after a failure: the DC and the fonts already added are kept, and only the
  // remaining steps are repeated.
  Result Start() {
    if (ready_) return MIREQ_OK;
    if (dc_ == nullptr) dc_ = CreateCompatibleDC(nullptr);
    if (dc_ == nullptr) return MIREQ_E_EXECUTION_FAILED;
    for (const int id : {kOcrFontResource, kChineseFontResource}) {
      // Resource 204 uses flag 0 and resource 205 uses flag 1, so the two ids must stay
      // consecutive.
      if (added_[id - kOcrFontResource]) continue;
      const std::span<const std::uint8_t> data = ModuleResource(id, MAKEINTRESOURCEA(10));
      if (data.empty()) return MIREQ_E_EXECUTION_FAILED;
      DWORD faces = 0;
      if (AddFontMemResourceEx(const_cast<std::uint8_t*>(data.data()),
                               static_cast<DWORD>(data.size()), nullptr, &faces) == nullptr) {
        return MIREQ_E_EXECUTION_FAILED;
      }
      added_[id - kOcrFontResource] = true;
    }
    ready_ = true;
    return MIREQ_OK;
  }

  // Returns the cached entry for an equal request or builds one. A request whose main font cannot
  // be created returns null and is not cached, so it is tried again next time.
  const GdiFont* Resolve(const FontSpec& wanted) {
    for (const auto& font : fonts_) {
      if (font->wanted == wanted) return font.get();
    }
    auto font = std::make_unique<GdiFont>();
    font->asked = wanted.face;
    font->wanted = wanted;
    // The caller's text may not outlive the call, so the cached key points to the entry's own
    // copy.
    font->wanted.face = font->asked.c_str();
    font->family = ChooseFamily(wanted.face);
    font->main = MakeFont(font->family, wanted, true);
    if (font->main == nullptr) return nullptr;
    font->chinese =
        font->family == kChineseFamily ? font->main : MakeFont(kChineseFamily, wanted, false);
    // Without a separate Chinese font, drawing continues with the main one, and the destructor
    // sees equal handles.
    if (font->chinese == nullptr) font->chinese = font->main;
    TEXTMETRICW metrics{};
    // Metrics describe the font currently selected, so the selection has to come first. The ascent
    // later turns the top of a text cell into its baseline.
    SelectObject(dc_, font->main);
    GetTextMetricsW(dc_, &metrics);
    font->ascent = metrics.tmAscent;
    fonts_.push_back(std::move(font));
    return fonts_.back().get();
  }

 private:
  // For "OCR-B 10 BT" the order is that family itself, then "OCR B", then the module's Chinese
  // family. The last is returned without a presence check, so the result is never empty.
  std::wstring ChooseFamily(const char* asked) {
    const std::wstring wide = Widen(asked);
    if (FamilyPresent(dc_, wide)) return wide;
    for (const Substitute& substitute : kSubstitutes) {
      if (std::strcmp(substitute.asked, asked) != 0) continue;
      for (const wchar_t* stand_in : substitute.stand_ins) {
        if (stand_in != nullptr && FamilyPresent(dc_, stand_in)) return stand_in;
      }
    }
    return kChineseFamily;
  }

  bool ready_ = false;
  bool added_[2] = {};
  HDC dc_ = nullptr;
  std::vector<std::unique_ptr<GdiFont>> fonts_;
};

FontSystem& Fonts() {
  static FontSystem fonts;
  return fonts;
}

// Code points above 0xFFFF become a surrogate pair: 0x20000 less 0x10000 is 0x10000, giving 0xD840
// and 0xDC00.
void AppendUtf16(char32_t code, std::wstring& out) {
  if (code >= 0x10000) {
    code -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
  } else {
    out.push_back(static_cast<wchar_t>(code));
  }
}

// Draws by copying the image into a DIB section, letting GDI write the text over it, and copying
// the pixels back, so that antialiased edges blend with the real background. The buffers and the
// DIB are reused between calls, so calls on one painter must not overlap.
class GdiPainter final : public TextPainter {
 public:
  ~GdiPainter() override {
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
  }

  Result DrawText(Image& image, const FontSpec& font, std::span<const std::uint8_t> gbk, int left,
                  int top) override {
    if (image.empty() || image.bits() != 24) return MIREQ_E_INVALID_INPUT;
    if (!Fonts().ready()) return MIREQ_E_EXECUTION_FAILED;
    const GdiFont* resolved = Fonts().Resolve(font);
    if (resolved == nullptr) return MIREQ_E_EXECUTION_FAILED;
    platform::DecodeGbk(gbk, codes_);
    text_.clear();
    for (const char32_t code : codes_) AppendUtf16(code, text_);
    // Nothing to draw counts as success and avoids creating a surface.
    if (text_.empty()) return MIREQ_OK;
    if (!Surface(image.width(), image.height())) return MIREQ_E_EXECUTION_FAILED;

    HDC dc = Fonts().dc();
    // DIB rows start on 4-byte boundaries, so the rows of the surface can be longer than those of
    // the image.
    const std::size_t stride = (image.stride() + 3) & ~std::size_t{3};
    auto* pixels = static_cast<std::uint8_t*>(bits_);
    for (int y = 0; y < image.height(); ++y) {
      std::memcpy(pixels + y * stride, image.row(y), image.stride());
    }
    SelectObject(dc, bitmap_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    // Baseline alignment lets fonts with different ascents share one line; x is advanced by
    // DrawRuns, not by GDI's current position.
    SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
    DrawRuns(dc, *resolved, left, top + resolved->ascent);
    // GDI may batch drawing calls; they must be finished before the pixels are read directly.
    GdiFlush();
    for (int y = 0; y < image.height(); ++y) {
      std::memcpy(image.row(y), pixels + y * stride, image.stride());
    }
    return MIREQ_OK;
  }

 private:
  // Runs of characters the main font has, and runs it lacks, each drawn with its font.
  void DrawRuns(HDC dc, const GdiFont& font, int x, int baseline) {
    // One entry for each UTF-16 unit, so indices into glyphs_ and text_ correspond.
    glyphs_.resize(text_.size());
    SelectObject(dc, font.main);
    if (GetGlyphIndicesW(dc, text_.c_str(), static_cast<int>(text_.size()), glyphs_.data(),
                         GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR) {
      // If the query fails, zeros mark nothing as missing and the whole text is drawn with the
      // main font.
      std::fill(glyphs_.begin(), glyphs_.end(), WORD{0});
    }
    std::size_t start = 0;
    while (start < text_.size()) {
      // 0xFFFF marks a character the font lacks. Three digits followed by two Chinese characters
      // in OCR-B give the runs 0 to 3 and 3 to 5, the second drawn with the Chinese font.
      const bool missing = glyphs_[start] == 0xFFFF;
      std::size_t end = start + 1;
      while (end < text_.size() && (glyphs_[end] == 0xFFFF) == missing) ++end;
      SelectObject(dc, missing ? font.chinese : font.main);
      const int count = static_cast<int>(end - start);
      ExtTextOutW(dc, x, baseline, 0, nullptr, text_.c_str() + start, static_cast<UINT>(count),
                  nullptr);
      SIZE extent{};
      // Measured while the run's own font is still selected, so the next run starts where this one
      // ends.
      GetTextExtentPoint32W(dc, text_.c_str() + start, count, &extent);
      x += extent.cx;
      start = end;
    }
  }

  // A top-down 24-bit DIB of the image's size, kept for the next call.
  bool Surface(int width, int height) {
    // Reused only for exactly the same size, because the row length and row count follow from it.
    if (bitmap_ != nullptr && width == width_ && height == height_) return true;
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first, matching the row order of the copies in DrawText.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // The pixel memory belongs to the bitmap, so bits_ is valid only as long as bitmap_. On
    // failure bitmap_ is null, which makes the next call try again.
    bitmap_ = CreateDIBSection(Fonts().dc(), &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (bitmap_ == nullptr) return false;
    width_ = width;
    height_ = height;
    return true;
  }

  std::u32string codes_;
  std::wstring text_;
  std::vector<WORD> glyphs_;
  HBITMAP bitmap_ = nullptr;
  void* bits_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace

// Has to succeed before text is drawn or described; until then DrawText fails and DescribeFont
// returns an empty string.
Result AddModuleFonts() {
  return Fonts().Start();
}

bool ModuleFontsAdded() {
  return Fonts().ready();
}

TextPainter& PlatformTextPainter() {
  static GdiPainter painter;
  return painter;
}

// Names the family chosen after substitution, not the one asked for, and caches the font as
// drawing would.
std::string DescribeFont(const FontSpec& font) {
  if (!Fonts().ready()) return {};
  const GdiFont* resolved = Fonts().Resolve(font);
  if (resolved == nullptr) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, resolved->family.c_str(), -1, nullptr, 0, nullptr, nullptr);
  // The count includes the terminator, which the resize below removes; a failed conversion gives
  // length 1 and so an empty string.
  std::string text(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, resolved->family.c_str(), -1, text.data(), n, nullptr, nullptr);
  text.resize(text.size() - 1);
  return text;
}

}  // namespace mireq::imaging
