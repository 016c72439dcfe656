// The ID-reader library route through the shared library alone: the module finds the stand-in
// ID-reader library and photo decoder in its own folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"

namespace {

namespace fs = std::filesystem;

TEST(IdReaderLibrary, ReadsACardOnALibraryPortWithTheLibraryBesideTheModule) {
  const fs::path folder = fs::temp_directory_path() / ("mireq-abi-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  // A bare name: the stand-in takes it from the simulator's card fixtures.
  ::setenv("MIREQ_SDTAPI_CARD", "resident_id.card", 1);

  EXPECT_EQ(Dev_Connect(1001, '0', 9600), 0);
  MireqIdCardRecord record;
  std::memset(&record, 0, sizeof record);
  std::strcpy(record.photoPath, "photos/zp.jpg");
  EXPECT_EQ(IDCardReadInfo(&record, 0, 0, 1), 0);
  EXPECT_STREQ(record.cardID, "110101199001051239");
  EXPECT_TRUE(fs::exists("photos/zp.jpg"));

  std::vector<char> info(MIREQ_ID_INFO_SIZE);
  EXPECT_EQ(GetIDCardInfo(info.data(), 0, 1, 2, "out"), 0);
  EXPECT_EQ(std::string(info.data(), 2), "N|");
  EXPECT_TRUE(fs::exists("out/front.jpg"));
  EXPECT_EQ(Dev_Disconnect(), 144);

  ::unsetenv("MIREQ_SDTAPI_CARD");
  fs::current_path(previous);
  fs::remove_all(folder);
}

}  // namespace
