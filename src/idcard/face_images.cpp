/*
 * Draws the face pictures of a card in two steps: the decoder of the card's kind splits the raw
 * text into fields, and the renderer of the same kind draws them into the given files. The two
 * branches share nothing but the format and the files.
 */
#include "idcard/face_images.h"

#include "idcard/id_text.h"

namespace mireq::idcard {

Result RenderCardFaces(char card_type, std::span<const std::uint8_t> raw_card_text,
                       imaging::ImageFileFormat format, const imaging::FaceFiles& files) {
  if (card_type == 'I') {
    ForeignFaceTexts texts{};
    DecodeForeignFaceTexts(raw_card_text, texts);
    // The initializers go by position, so their order must follow that of the renderer's struct;
    // swapped fields would still compile.
    const imaging::ForeignFaceTexts face{TextOf(texts.english_name),  TextOf(texts.gender),
                                         TextOf(texts.permit_number), TextOf(texts.nationality),
                                         TextOf(texts.chinese_name),  TextOf(texts.validity),
                                         TextOf(texts.birth_date)};
    return imaging::RenderForeignFaces(face, format, files);
  }
  ResidentFaceTexts texts{};
  DecodeResidentFaceTexts(raw_card_text, texts);
  const imaging::ResidentFaceTexts face{TextOf(texts.name),      TextOf(texts.gender),
                                        TextOf(texts.nation),    TextOf(texts.birth),
                                        TextOf(texts.address),   TextOf(texts.id_number),
                                        TextOf(texts.authority), TextOf(texts.validity)};
  return imaging::RenderResidentFaces(face, format, files);
}

}  // namespace mireq::idcard
