// Result codes: the one table of failures every operation reports, with GBK messages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mireq {

using Result = std::int32_t;

// Named codes; the numbers are the interface, the names are for reading the code.
namespace rc {
inline constexpr Result kOk = 0;
inline constexpr Result kOpenPortFailed = -1;
inline constexpr Result kClosePortFailed = -2;
inline constexpr Result kReplyTimeout = -3;
inline constexpr Result kNoReply = -4;
inline constexpr Result kTransmissionError = -5;
inline constexpr Result kMessageTooShort = -6;
inline constexpr Result kMessageTooLong = -7;
inline constexpr Result kEepromError = -8;
inline constexpr Result kKeyGroupWrong = -9;
inline constexpr Result kKeyLengthWrong = -10;
inline constexpr Result kInvalidInput = -11;
inline constexpr Result kCancelled = -18;
inline constexpr Result kBadPortNumber = -19;
inline constexpr Result kPortNotOpen = -20;
inline constexpr Result kNullPointer = -21;
inline constexpr Result kCheckByteWrong = -22;
inline constexpr Result kOutOfMemory = -23;
inline constexpr Result kPowerOffFailed = -24;
inline constexpr Result kCardOnlineFailed = -25;
inline constexpr Result kApduFailed = -26;
inline constexpr Result kPowerOnFailed = -27;
inline constexpr Result kDataNotFound = -29;
inline constexpr Result kPseReadError = -30;
inline constexpr Result kNoValidAid = -31;
inline constexpr Result kSelectAidFailed = -32;
inline constexpr Result kGpoFailed = -33;
inline constexpr Result kReadRecordNoData = -34;
inline constexpr Result kGetDataNoData = -35;
inline constexpr Result kNoSuchTag = -36;
inline constexpr Result kApduNotSupported = -37;
inline constexpr Result kArqcDataIncomplete = -38;
inline constexpr Result kArqcInputEmpty = -39;
inline constexpr Result kArqcFailed = -40;
inline constexpr Result kField55Incomplete = -41;
inline constexpr Result kDetailFormatFailed = -42;
inline constexpr Result kDetailRecordFailed = -43;
inline constexpr Result kDetailRecordLength = -44;
inline constexpr Result kArpcNotFound = -45;
inline constexpr Result kScriptTemplateNotFound = -46;
inline constexpr Result kScriptNotFound = -47;
inline constexpr Result kScriptIdNotFound = -48;
inline constexpr Result kExternalAuthFailed = -49;
inline constexpr Result kScriptFailed = -50;
inline constexpr Result kRecordFormatWrong = -51;
inline constexpr Result kBufferTooSmall = -52;
inline constexpr Result kLoadLogFormatFailed = -53;
inline constexpr Result kLoadLogRecordFailed = -54;
inline constexpr Result kLoadLogRecordLength = -55;
inline constexpr Result kFirmwareVersionFailed = -56;
inline constexpr Result kNot9000 = -57;
inline constexpr Result kStatusNotZero = -58;
inline constexpr Result kExecutionFailed = -59;
inline constexpr Result kBadCommandSet = -100;  // no row: also an HID length field below 2
inline constexpr Result kPhotoFolderMissing = -101;
inline constexpr Result kWriteWltFailed = -102;
inline constexpr Result kMakePhotoFailed = -103;
inline constexpr Result kLoadPhotoFailed = -104;
inline constexpr Result kLoadLibraryFailed = -106;
inline constexpr Result kLoadFunctionFailed = -107;
inline constexpr Result kNoIdCard = -111;
inline constexpr Result kStripeDataEmpty = -200;
inline constexpr Result kWriteDataTooLong = -201;
inline constexpr Result kWriteCardFailed = -202;
inline constexpr Result kStripeNotConfirmed = -203;         // no row
inline constexpr Result kIdLibraryNotLoaded = -1006;        // no row
inline constexpr Result kIdLibraryFunctionMissing = -1007;  // no row
}  // namespace rc

// Size of the text buffer FormatResult fills: the longest text is 31 bytes and a zero.
inline constexpr std::size_t kResultTextSize = 32;

// The GBK message of a code, or nullptr for a code the table has no row for.
const char* ResultMessage(Result code);

// Writes "<code>|<message>" (GBK) into text, or an empty text for a code without a row.
// text must hold kResultTextSize bytes.
void FormatResult(Result code, char* text);

}  // namespace mireq
