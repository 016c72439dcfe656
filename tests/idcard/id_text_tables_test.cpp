#include "idcard/id_text_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "idcard/id_text_support.h"

namespace mireq::idcard {
namespace {

using testing::Gbk;

TEST(NationName, CodesOneToFiftySixOnly) {
  struct Case {
    int code;
    const char* name;  // UTF-8
  };
  const Case cases[] = {
      {1, "汉"},    {2, "蒙古"},  {5, "维吾尔"}, {29, "柯尔克孜"}, {43, "乌孜别克"}, {44, "俄罗斯"},
      {55, "珞巴"}, {56, "基诺"}, {0, ""},       {57, ""},         {99, ""},         {-1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NationName(c.code), Gbk(c.name)) << c.code;
  EXPECT_EQ(NationName(1), "\xBA\xBA");
  for (int code = 1; code <= 56; ++code) {
    EXPECT_LE(NationName(code).size(), 8u) << code;
    EXPECT_FALSE(NationName(code).empty()) << code;
  }
}

TEST(CountryName, ThreeLetterKeysInTableOrder) {
  struct Case {
    const char* code;
    const char* name;
  };
  const Case cases[] = {
      {"ABW", "阿鲁巴"},
      {"USA", "美国"},
      {"AUT", "奥地利"},
      {"CHN", "中国"},
      {"GBR", "大不列颠及北爱尔兰联合王国"},
      {"CCK", "科科斯（基林）群岛"},
      {"ZWE", "津巴布韦"},
      {"Z00", "一般贸易区"},
      {"Z03", "钻石交易所"},
      {"XYZ", ""},
      {"usa", ""},
      {"US", ""},
      {"USAX", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CountryName(c.code), Gbk(c.name)) << c.code;
}

TEST(CountryName, EveryRowIsFoundByItsKey) {
  std::set<std::string> keys;
  for (std::size_t i = 0; i < kCountryCount; ++i) {
    const CountryRow& row = CountryAt(i);
    EXPECT_TRUE(keys.insert(row.key).second) << row.key;
    EXPECT_EQ(CountryName(row.key), row.name) << row.key;
    EXPECT_LT(row.name.size(), 100u) << row.key;
  }
  EXPECT_EQ(std::string(CountryAt(0).key), "ABW");
  EXPECT_EQ(std::string(CountryAt(kCountryCount - 1).key), "Z03");
}

TEST(GenderNames, RecordAndFaceColumns) {
  struct Case {
    char code;
    const char* record;
    const char* resident_face;
    const char* foreign_face;
  };
  const Case cases[] = {
      {'0', "未知", "未知", "未知"}, {'1', "男", "男", "男/M"},
      {'2', "女", "女", "女/F"},     {'9', "未说明", "未知", "未说明"},
      {'3', "", "未知", ""},         {' ', "", "未知", ""},
      {'\0', "", "未知", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(RecordGenderName(c.code), Gbk(c.record));
    EXPECT_EQ(ResidentFaceGender(c.code), Gbk(c.resident_face));
    EXPECT_EQ(ForeignFaceGender(c.code), Gbk(c.foreign_face));
  }
  EXPECT_EQ(LongTermText(), "\xB3\xA4\xC6\xDA");  // 长期
}

}  // namespace
}  // namespace mireq::idcard
