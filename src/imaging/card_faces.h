// The card face renderers: the card's texts drawn on the templates, the head photo laid on the
// front, both pictures written as image files.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result_codes.h"
#include "imaging/backend.h"
#include "imaging/image_file.h"

namespace mireq::imaging {

// The texts the resident face renderer draws (GBK), as the resident face-text decoding gives
// them. birth holds eight characters: year (4), month (2), day (2).
struct ResidentFaceTexts {
  std::string_view name, gender, nation, birth, address, id_number, authority, validity;
};

// The texts the foreign face renderer draws (GBK), as the foreign face-text decoding gives them.
struct ForeignFaceTexts {
  std::string_view english_name, gender, permit_number, nationality, chinese_name, validity, birth;
};

// Where the pictures go and where the head photo comes from.
struct FaceFiles {
  std::string front;
  std::string back;
  std::string head_photo;  // the decoded head photo bitmap, "tmp.bmp" in the ID card reads
};

// The fonts of the renderers: R1..R4 (resident), F1..F6 (foreign).
namespace fonts {
inline constexpr FontSpec kR1{"OCR-B 10 BT", 18, 9, 700, false};
inline constexpr FontSpec kR2{"黑体", 16, 7, 400, false};
inline constexpr FontSpec kR3{"黑体", 14, 6, 400, true};
inline constexpr FontSpec kR4{"方正黑体简体", 15, 6, 500, false};
inline constexpr FontSpec kF1{"OCR-B 10 BT", 18, 9, 700, false};
inline constexpr FontSpec kF2{"OCR-B 10 BT", 16, 7, 700, false};
inline constexpr FontSpec kF3{"OCR-B 10 BT", 14, 6, 700, false};
inline constexpr FontSpec kF4{"黑体", 14, 7, 400, false};
inline constexpr FontSpec kF5{"黑体", 14, 4, 600, true};
inline constexpr FontSpec kF6{"方正黑体简体", 15, 6, 600, false};
}  // namespace fonts

// Where the head photo's top-left corner goes on the front picture.
inline constexpr int kPhotoLeft = 220;
inline constexpr int kPhotoTop = 35;

// Address lines: at most this many lines of at most kAddressLineBytes bytes.
inline constexpr std::size_t kMaxAddressLines = 10;
inline constexpr std::size_t kAddressLineBytes = 22;

// Breaks a GBK address into the lines drawn under each other. A line takes the longest run of
// whole characters, at most 22 bytes, that ends with a two-byte character; when the next 22
// bytes hold no such end, the line is the single next character. Lines past the tenth are
// dropped.
std::vector<std::string_view> BreakAddressLines(std::string_view address);

// Results of the renderers: MIREQ_OK when both files were written and exist.
inline constexpr Result kFrontNotWritten = MIREQ_E_NO_REPLY;           // no front picture
inline constexpr Result kBackNotWritten = MIREQ_E_TRANSMISSION_ERROR;  // front only

// Draws the resident card's front and back, lays the head photo on the front and writes both
// pictures in the given format. Nothing is written (kFrontNotWritten) when the fonts cannot be
// added, a template is missing or the head photo cannot be loaded. painter: nullptr for the
// platform's.
Result RenderResidentFaces(const ResidentFaceTexts& texts, ImageFileFormat format,
                           const FaceFiles& files, TextPainter* painter = nullptr);

// The same for the foreign permanent-resident card: its front is drawn, its back is the blank
// back template.
Result RenderForeignFaces(const ForeignFaceTexts& texts, ImageFileFormat format,
                          const FaceFiles& files, TextPainter* painter = nullptr);

}  // namespace mireq::imaging
