// Reading back a picture the chain has just written: a file that grew past the limit, or that
// could not be read to its size, is a short read (the chain answers -14/-15 for front/back);
// anything that is not a readable regular file cannot be opened (-4/-5).
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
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

// What may be at a path the module writes to, and what a write does with it: a file of the
// user's is replaced by a new private one, anything else is left as it is and the write
// refused, with nothing written anywhere.
class PrivateFileTest : public ReadWholeFileTest {
 protected:
  std::string Slurp(const fs::path& path) {
    std::vector<std::uint8_t> data;
    EXPECT_EQ(ReadWholeFile(path.string(), 1 << 20, data), ReadStatus::kOk) << path;
    return std::string(data.begin(), data.end());
  }
  void Put(const fs::path& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
  }
};

TEST_F(PrivateFileTest, WhatIsThereDecidesTheWrite) {
  const fs::path victim = folder_ / "victim";
  Put(victim, "someone else's");
  const fs::path elsewhere = folder_ / "elsewhere";
  const std::vector<std::uint8_t> bytes = {'n', 'e', 'w'};
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
    WriteTarget target;
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, WriteTarget::kNothing},
      {"an own file", [&](const fs::path& p) { Put(p, "old picture"); }, WriteTarget::kOwnFile},
      {"an own file that others may read",
       [&](const fs::path& p) {
         Put(p, "old");
         fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
       },
       WriteTarget::kOwnFile},
      {"a hard link to another file", [&](const fs::path& p) { fs::create_hard_link(victim, p); },
       WriteTarget::kOwnFile},
      {"a symbolic link to a file", [&](const fs::path& p) { fs::create_symlink(victim, p); },
       WriteTarget::kRefused},
      {"a dangling symbolic link", [&](const fs::path& p) { fs::create_symlink(elsewhere, p); },
       WriteTarget::kRefused},
      {"a symbolic link to a folder", [&](const fs::path& p) { fs::create_symlink(folder_, p); },
       WriteTarget::kRefused},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       WriteTarget::kRefused},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, WriteTarget::kRefused},
  };
  const mode_t old_mask = ::umask(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = folder_ / "picture.jpg";
    c.plant(path);
    EXPECT_EQ(ExamineWriteTarget(path.string()), c.target);
    const long written = WriteWholeFile(path.string(), bytes);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    if (c.target == WriteTarget::kRefused) {
      EXPECT_EQ(written, -1);
      EXPECT_FALSE(S_ISREG(st.st_mode));
    } else {
      EXPECT_EQ(written, 3);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0600u) << "a picture of the holder is the user's alone";
      EXPECT_EQ(st.st_nlink, 1u);
      EXPECT_EQ(Slurp(path), "new");
    }
    EXPECT_EQ(Slurp(victim), "someone else's");
    EXPECT_FALSE(fs::exists(elsewhere));
    fs::remove_all(path);
  }
  ::umask(old_mask);
}

TEST_F(PrivateFileTest, AFileOfAnotherUserIsLeftAlone) {
  const fs::path path = folder_ / "head.jpg";
  Put(path, "theirs");
  if (::chown(path.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give a file away";
  EXPECT_EQ(ExamineWriteTarget(path.string()), WriteTarget::kRefused);
  EXPECT_EQ(CreatePrivateFile(path.string()), nullptr);
  EXPECT_EQ(Slurp(path), "theirs");
}

}  // namespace
}  // namespace mireq::platform
