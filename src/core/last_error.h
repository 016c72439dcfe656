// The calling thread's last failure below the reader's protocol: the device, what the OS said
// and, where one is known, what to do about it. The links record it where they map an OS
// failure to a Result code; every export clears it on entry, so a text describes the call that
// just failed and never an earlier one. The Result codes stay what they are: this only says why.
//
// Texts hold device paths and OS reasons, never anything read from a card.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mireq {

// What a failure detail is made of; empty parts are left out.
struct FailureDetail {
  std::string_view action;  // "open", "configure", "write", "read", "wait", "find" ...
  std::string_view device;  // the device path, socket or library name
  std::string_view reason;  // the OS's own text, e.g. "Permission denied (errno 13)"
  std::string_view hint;    // what the user can do, or empty
};

// "open /dev/ttyS4: No such file or directory (errno 2); no such device".
std::string DescribeFailure(const FailureDetail& detail);

// Longer texts are cut (at a character) to this many bytes, so a buffer of
// MIREQ_LAST_ERROR_TEXT_SIZE always holds one: GBK never needs more bytes than UTF-8.
inline constexpr std::size_t kMaxLastErrorText = 1023;

// text is UTF-8.
void SetLastErrorText(std::string text);
void ClearLastErrorText();
// Empty when the thread's last export failed above the link, or did not fail.
const std::string& LastErrorText();

}  // namespace mireq
