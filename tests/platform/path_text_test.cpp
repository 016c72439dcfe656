// The folder of a photo path and the prefix of an image folder, as Windows and POSIX paths
// write them: both separators, drives, shares, trailing separators, GBK trail bytes.
#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mireq::platform {
namespace {

bool IsGbkLeadByte(unsigned char byte) {
  return byte >= 0x81 && byte <= 0xFE;
}

const PathSyntax kWindows = WindowsPathSyntax(&IsGbkLeadByte);

struct FolderCase {
  const char* path;
  const char* folder;  // nullptr: a bare name, no folder of its own
};

void ExpectFolders(const PathSyntax& syntax, std::initializer_list<FolderCase> cases) {
  for (const FolderCase& c : cases) {
    const std::optional<std::string> folder = FolderOfFile(c.path, syntax);
    if (c.folder == nullptr) {
      EXPECT_FALSE(folder.has_value()) << c.path << " gave " << folder.value_or("");
    } else {
      EXPECT_EQ(folder.value_or("<none>"), c.folder) << c.path;
    }
  }
}

TEST(FolderOfFileTest, WindowsPathsInEveryForm) {
  ExpectFolders(kWindows, {
                              {"C:\\cards\\head.jpg", "C:\\cards"},
                              {"C:/cards/head.jpg", "C:/cards"},
                              {"C:\\cards/new\\head.jpg", "C:\\cards/new"},
                              {"c:\\a\\b\\c\\head.jpg", "c:\\a\\b\\c"},
                              {"cards\\head.jpg", "cards"},
                              {"..\\cards\\head.jpg", "..\\cards"},
                              {"C:\\cards\\", "C:\\cards"},
                              {"C:\\cards/", "C:\\cards"},
                              {"C:\\head.jpg", "C:\\"},
                              {"C:/head.jpg", "C:/"},
                              {"C:\\", "C:\\"},
                              {"C:head.jpg", "C:"},
                              {"\\head.jpg", "\\"},
                              {"\\\\server\\share\\cards\\head.jpg", "\\\\server\\share\\cards"},
                              {"//server/share/cards/head.jpg", "//server/share/cards"},
                              {"\\\\server\\share\\head.jpg", "\\\\server\\share\\"},
                              {"\\\\server\\share\\", "\\\\server\\share\\"},
                              {"head.jpg", nullptr},
                          });
}

TEST(FolderOfFileTest, GbkTrailByteIsNoSeparator) {
  // 0x81 0x5C is one GBK character whose trail byte is the code of "\".
  ExpectFolders(kWindows, {
                              {"C:\\\x81\x5C\\head.jpg", "C:\\\x81\x5C"},
                              {"\x81\x5C"
                               "head.jpg",
                               nullptr},
                              {"C:\\\x81\x5C", "C:\\"},
                          });
  // Without a double-byte code page the same byte separates.
  EXPECT_EQ(FolderOfFile("a\x81\\b", WindowsPathSyntax(nullptr)).value_or(""), "a\x81");
}

TEST(FolderOfFileTest, PosixPathsSeparateAtSlashOnly) {
  ExpectFolders(kPosixPathSyntax, {
                                      {"/tmp/cards/head.jpg", "/tmp/cards"},
                                      {"cards/head.jpg", "cards"},
                                      {"/tmp/cards/", "/tmp/cards"},
                                      {"/head.jpg", "/"},
                                      {"/", "/"},
                                      {"C:\\cards\\head.jpg", nullptr},
                                      {"C:head.jpg", nullptr},
                                  });
}

TEST(FolderPrefixTest, OneSeparatorBeforeTheFileName) {
  struct Case {
    const PathSyntax& syntax;
    const char* folder;
    const char* prefix;
  };
  const Case cases[] = {
      {kWindows, "C:\\cards", "C:\\cards\\"},
      {kWindows, "C:\\cards\\", "C:\\cards\\"},
      {kWindows, "C:/cards/", "C:/cards/"},
      {kWindows, "\\\\server\\share", "\\\\server\\share\\"},
      {kWindows, "C:", "C:"},
      {kWindows, "C:\\\x81\x5C", "C:\\\x81\x5C\\"},
      {kWindows, "", ""},
      {kPosixPathSyntax, "/tmp/cards", "/tmp/cards/"},
      {kPosixPathSyntax, "/tmp/cards/", "/tmp/cards/"},
      {kPosixPathSyntax, "out\\", "out\\/"},
  };
  for (const Case& c : cases) EXPECT_EQ(FolderPrefix(c.folder, c.syntax), c.prefix) << c.folder;
}

}  // namespace
}  // namespace mireq::platform
