// The card face pictures of an ID card from its raw card text: the face-text decoding of the
// card's kind, then the face renderer of that kind.
#pragma once

#include <cstdint>
#include <span>

#include "core/result_codes.h"
#include "imaging/card_faces.h"
#include "imaging/image_file.h"

namespace mireq::idcard {

// card_type 'I' draws the foreign permanent-resident card, every other value the resident
// card. Returns the renderer's code (0 when both files were written).
Result RenderCardFaces(char card_type, std::span<const std::uint8_t> raw_card_text,
                       imaging::ImageFileFormat format, const imaging::FaceFiles& files);

}  // namespace mireq::idcard
