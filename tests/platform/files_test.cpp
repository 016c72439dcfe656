// Reading back a picture the chain has just written: a file that grew past the limit, or that
// could not be read to its size, is a short read (the chain answers -14/-15 for front/back);
// anything that is not a readable regular file cannot be opened (-4/-5).
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mireq::platform {
namespace {

namespace fs = std::filesystem;

class ReadWholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("mireq-files-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Write(const char* name, std::size_t size) {
    const std::string path = (folder_ / name).string();
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(WriteWholeFile(path, bytes), static_cast<long>(size));
    return path;
  }

  fs::path folder_;
};

TEST_F(ReadWholeFileTest, StatusByFile) {
  const std::string exact = Write("exact.bin", 100);
  const std::string empty = Write("empty.bin", 0);
  const std::string large = Write("large.bin", 101);
  struct Case {
    std::string path;
    ReadStatus want;
    std::size_t size;
  } cases[] = {
      {exact, ReadStatus::kOk, 100},
      {empty, ReadStatus::kOk, 0},
      {large, ReadStatus::kShortRead, 0},  // over the limit of 100 bytes
      {(folder_ / "missing.bin").string(), ReadStatus::kCannotOpen, 0},
      {folder_.string(), ReadStatus::kCannotOpen, 0},  // a folder is not a picture
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> data;
    EXPECT_EQ(ReadWholeFile(c.path, 100, data), c.want) << c.path;
    if (c.want == ReadStatus::kOk) {
      EXPECT_EQ(data.size(), c.size) << c.path;
    }
  }
}

TEST_F(ReadWholeFileTest, ContentComesBackUnchanged) {
  const std::string path = Write("data.bin", 4099);
  std::vector<std::uint8_t> data;
  ASSERT_EQ(ReadWholeFile(path, 1 << 20, data), ReadStatus::kOk);
  ASSERT_EQ(data.size(), 4099u);
  for (std::size_t i = 0; i < data.size(); ++i) {
    ASSERT_EQ(data[i], static_cast<std::uint8_t>(i * 7)) << i;
  }
}

}  // namespace
}  // namespace mireq::platform
