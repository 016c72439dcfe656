/*
 * Checks the texts given for result codes, both as the bare message and as the code, a bar and the
 * message written into a caller's buffer. Codes without a row must give an empty text and a null
 * message. A sweep over the code range ties the two together by counting the rows and bounding the
 * message lengths.
 */
#include "core/result_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace mireq {
namespace {

// Expected texts are the GBK bytes of the messages.
struct FormatCase {
  Result code;
  const char* text;
};

// The buffer starts full of 'x', so the end of the returned string comes from a terminator
// FormatResult wrote, not from a leftover zero.
std::string Format(Result code) {
  char text[kResultTextSize];
  std::memset(text, 'x', sizeof text);
  FormatResult(code, text);
  return text;
}

TEST(FormatResult, RowsGiveCodeBarMessage) {
  const FormatCase cases[] = {
      {0, "0|\xD6\xB4\xD0\xD0\xB3\xC9\xB9\xA6"},  // 执行成功
      {-22, "-22|\xCA\xFD\xBE\xDD\xB4\xED\xCE\xF3\xA3\xAC\xD0\xA3\xD1\xE9\xBA\xCD\xB4\xED\xCE\xF3"},
      {-106, "-106|\xBC\xD3\xD4\xD8\xBF\xE2\xCA\xA7\xB0\xDC"},          // 加载库失败
      {-107, "-107|\xBC\xD3\xD4\xD8\xBA\xAF\xCA\xFD\xCA\xA7\xB0\xDC"},  // 加载函数失败
      {-111, "-111|\xCE\xB4\xD5\xD2\xB5\xBD\xC9\xED\xB7\xDD\xD6\xA4"},  // 未找到身份证
      {-200, "-200|\xD0\xB4\xC8\xEB\xB4\xC5\xBF\xA8\xCA\xFD\xBE\xDD\xCE\xAA\xBF\xD5"},
      {-202, "-202|\xD0\xB4\xBF\xA8\xCA\xA7\xB0\xDC"},  // 写卡失败
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(Format(c.code), c.text) << c.code;
  }
}

// With its terminator this text needs 32 bytes, so a smaller kResultTextSize would not hold it.
TEST(FormatResult, LongestTextFillsTheBufferExactly) {
  const std::string text = Format(-14);
  EXPECT_EQ(text.size(), 31u);
  EXPECT_EQ(text.substr(0, 4), "-14|");
}

TEST(FormatResult, CodesWithoutRowGiveEmptyText) {
  for (Result code : {-100, -60, -105, -203, -1006, -1007, 1, 144}) {
    EXPECT_EQ(Format(code), "") << code;
    EXPECT_EQ(ResultMessage(code), nullptr) << code;
  }
}

// Codes 0 to -59 must all have a row, which makes 60; the other ten of the 70 lie between -60 and
// -1010. A new row in this range changes the count.
TEST(ResultTable, HasEveryCodeOfTheRanges) {
  int rows = 0;
  for (Result code = 0; code >= -1010; --code) {
    if (ResultMessage(code) != nullptr) {
      ++rows;
      EXPECT_LT(std::strlen(ResultMessage(code)), kResultTextSize) << code;
    }
  }
  EXPECT_EQ(rows, 70);
  for (Result code = 0; code >= -59; --code) EXPECT_NE(ResultMessage(code), nullptr) << code;
}

}  // namespace
}  // namespace mireq
