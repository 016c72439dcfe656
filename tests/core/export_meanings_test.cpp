// The table of meanings that some exports give their codes, held against the header: every
// row names a declared export and a code the header documents in that export's part.
#include "core/export_meanings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace mireq {
namespace {

std::string Header() {
  std::ifstream in(std::string(MIREQ_SOURCE_DIR) + "/include/Mireq_GetCardInfo.h");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The part of the header an export is declared in: from the section rule before its
// declaration to the one after.
std::string PartOf(const std::string& header, std::string_view name) {
  const std::size_t at = header.find("MIREQ_CALL " + std::string(name) + "(");
  if (at == std::string::npos) return {};
  const std::string rule = "/* ------";
  std::size_t begin = header.rfind(rule, at);
  std::size_t end = header.find(rule, at);
  if (begin == std::string::npos) begin = 0;
  if (end == std::string::npos) end = header.size();
  return header.substr(begin, end - begin);
}

TEST(ExportMeanings, EveryRowIsDocumentedForItsExport) {
  const std::string header = Header();
  ASSERT_FALSE(header.empty());
  std::set<std::pair<std::string_view, Result>> seen;
  for (const ExportMeaning& row : ExportMeanings()) {
    SCOPED_TRACE(std::string(row.export_name) + " " + std::to_string(row.code));
    EXPECT_TRUE(seen.insert({row.export_name, row.code}).second) << "listed twice";
    const std::string part = PartOf(header, row.export_name);
    ASSERT_FALSE(part.empty()) << "not an export of the header";
    const std::regex code("[ (/]" + std::to_string(row.code) + "[ ,;.)]");
    EXPECT_TRUE(std::regex_search(part, code)) << "the header does not document this code here";
    EXPECT_NE(ResultMeaning(row.code), nullptr) << "a Result code";
    EXPECT_NE(row.meaning, ResultMeaning(row.code)) << "the general meaning: no row needed";
  }
}

TEST(ExportMeanings, LookupFallsBackToTheGeneralMeaning) {
  EXPECT_EQ(ExportMeaningOf("GetEF06data", -6), "file EF06 could not be selected");
  EXPECT_EQ(ExportMeaningOf("c_GetEF06data", -6), "file EF06 could not be selected")
      << "the control's method names its export";
  EXPECT_EQ(ExportMeaningOf("GetEF05data", -6), "") << "EF05 reads have no step -6";
  EXPECT_EQ(ExportMeaningOf("ICCardPowerOn", -2), "");
  EXPECT_STREQ(ResultMeaning(-2), "closing the port failed");
  EXPECT_EQ(ResultMeaning(-60), nullptr);
}

}  // namespace
}  // namespace mireq
