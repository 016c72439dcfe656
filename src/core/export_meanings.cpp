/*
 * Maps an export name and a result code to the text that explains that code for that export. The
 * table is constant data, searched from the top by one lookup function and also handed out whole
 * as a view. A missing row is a normal outcome: the empty view tells the caller to use the code's
 * general meaning.
 */
#include "core/export_meanings.h"

namespace mireq {
namespace {

// Texts used by several rows are named once here, so exports that share a failure show the same
// wording. The views refer to string literals, which live as long as the program.
constexpr std::string_view kNoLink = "the link to the reader does not open";
constexpr std::string_view kNoPowerOn = "the card did not power on";
constexpr std::string_view kNoApplication = "the social-security application could not be selected";
constexpr std::string_view kNoEf05 = "file EF05 could not be selected";
constexpr std::string_view kNoRecord = "a record could not be read";
constexpr std::string_view kNoDecoder = "the photo decoder library cannot be loaded";
constexpr std::string_view kNoDecoderEntry = "the photo decoder's GetBmp entry is missing";
constexpr std::string_view kFrontNotOpened = "the front image file cannot be opened";
constexpr std::string_view kFrontNotRead = "the front image file cannot be read whole";
constexpr std::string_view kBackNotOpened = "the back image file cannot be opened";
constexpr std::string_view kBackNotRead = "the back image file cannot be read whole";
// Names both causes because the exports using it return the same -10 for either one.
constexpr std::string_view kBitmapOrText =
    "tmp.bmp cannot be loaded, or the card text cannot be converted to GBK";

// The key is the name and the code together, since one number differs between exports: -5 is file
// EF05 for GetEF05data but the back image for GetIDCardInfo. Names are stored without the "c_"
// prefix, because the lookup strips it before comparing; a row stored with it would never match.
constexpr ExportMeaning kMeanings[] = {
    {"GetEF05data", -1, kNoLink},
    {"GetEF05data", -2, kNoPowerOn},
    {"GetEF05data", -3, kNoApplication},
    {"GetEF05data", -5, kNoEf05},
    {"GetEF05data", -7, kNoRecord},
    {"GetEF06data", -1, kNoLink},
    {"GetEF06data", -2, kNoPowerOn},
    {"GetEF06data", -3, kNoApplication},
    {"GetEF06data", -6, "file EF06 could not be selected"},
    {"GetEF06data", -7, kNoRecord},
    {"Get_Ht_EF05data", -1, kNoLink},
    {"Get_Ht_EF05data", -2, kNoPowerOn},
    {"Get_Ht_EF05data", -3,
     "the health card's master file or its WS.SYS.DDF01 directory could not be selected"},
    {"Get_Ht_EF05data", -5, kNoEf05},
    {"Get_Ht_EF05data", -7, kNoRecord},

    {"IDCardReadInfo", -3, "the head photo file cannot be read back"},
    {"IDCardReadInfo", -10, "the card text cannot be converted to GBK"},
    {"IDCardReadInfo_TK", -3, "tmp.wlt cannot be written, the photo decoded or the head file made"},
    {"IDCardReadInfo_TK", -4, kFrontNotOpened},
    {"IDCardReadInfo_TK", -5, kBackNotOpened},
    {"IDCardReadInfo_TK", -8, kNoDecoder},
    {"IDCardReadInfo_TK", -9, kNoDecoderEntry},
    {"IDCardReadInfo_TK", -10, kBitmapOrText},
    {"IDCardReadInfo_TK", -14, kFrontNotRead},
    {"IDCardReadInfo_TK", -15, kBackNotRead},
    {"GetIDCardInfo", -1,
     "the ID-reader library's port does not open or its security module is not ready, or the "
     "link cannot be opened again"},
    {"GetIDCardInfo", -2, "no card within the time"},
    {"GetIDCardInfo", -3, "the photo cannot be decoded or the head file read back"},
    {"GetIDCardInfo", -4, kFrontNotOpened},
    {"GetIDCardInfo", -5, kBackNotOpened},
    {"GetIDCardInfo", -6, "the ID-reader library cannot be loaded"},
    {"GetIDCardInfo", -7, "an entry of the ID-reader library is missing"},
    {"GetIDCardInfo", -8, kNoDecoder},
    {"GetIDCardInfo", -9, kNoDecoderEntry},
    {"GetIDCardInfo", -10, kBitmapOrText},
    {"GetIDCardInfo", -14, kFrontNotRead},
    {"GetIDCardInfo", -15, kBackNotRead},

    {"MagStripeReadInfo", -1,
     "the head reported a failed read (serial), or the port does not open"},
    {"M1Card_Request", -6, "the answer carried no card type"},
    {"M1Card_Request", -7, "a UID longer than 10 bytes"},
    {"M1Card_Request_QL", -6, "the answer carried no card type"},
    {"M1Card_Request_QL", -7, "a UID longer than 10 bytes"},
};

}  // namespace

// The span covers the static table, so callers may keep it without copying.
std::span<const ExportMeaning> ExportMeanings() {
  return kMeanings;
}

// Names must match in full and in case, so IDCardReadInfo does not pick up rows of
// IDCardReadInfo_TK. For example, "c_GetEF05data" with -5 gives "file EF05 could not be selected",
// while -6 has no row for that export and gives an empty view.
std::string_view ExportMeaningOf(std::string_view export_name, Result code) {
  // Shortens only the local view; the caller's text is unchanged.
  if (export_name.starts_with("c_")) export_name.remove_prefix(2);
  for (const ExportMeaning& row : kMeanings) {
    if (row.export_name == export_name && row.code == code) return row.meaning;
  }
  return {};
}

}  // namespace mireq
