// GetIDCardInfo against the stand-in ID-reader library: the summary text of each card kind,
// the images and their Base64 texts, the time-based attempts on a fake clock, the failures,
// and the success beep over the simulator's virtual HID device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "idcard/id_library_read.h"
#include "imaging/gbk_text.h"
#include "sim/simulator.h"
#include "sim/virtual_hid.h"
#include "support/id_library_stand_in.h"

namespace mireq::testing {
namespace {

using ::testing::ElementsAre;

// Runs whole card reads and compares the result code, the '|' separated text in the caller's
// buffer, the files made and the library calls logged. GetInfo uses the exported function for
// plain reads and the inner one for images or other buffer sizes. Its buffer starts filled with
// 0x7F, which tells a failure that wrote nothing from one that left an empty text.
// GetInfoOnHidPorts adds a simulated HID reader to follow the beep and the link after the read.
const std::string kResidentText =
    Gbk("N|张三|男|汉|19900105|北京市东城区示例大街100号|110101199001051239|北京市公安局东城分局|"
        "20150301|20350301|1|01|||");
const std::string kForeignText =
    Gbk("I|SMITH,JOHN|男|USA110090010101|USA|史密斯|20200101|20300101|19850102|01|1100|");

// Each bar closes an item, so empty items count and text after the last bar is dropped: "a||b|"
// gives a, an empty item and b.
std::vector<std::string> Items(const std::string& text) {
  std::vector<std::string> items;
  std::size_t from = 0;
  for (std::size_t bar; (bar = text.find('|', from)) != std::string::npos; from = bar + 1) {
    items.push_back(text.substr(from, bar - from));
  }
  return items;
}

std::string Base64OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // Base64 takes 4 characters for each started group of 3 bytes. For 4 bytes that is 8, and this
  // gives 4 * 4 / 3 + 4 = 9, so rounding down never leaves it short.
  std::string text(bytes.size() * 4 / 3 + 4, '\0');
  text.resize(idcard::Base64Encode(bytes, text));
  return text;
}

class GetInfo : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    session::Context().port_number = 1001;
    text_.assign(MIREQ_ID_INFO_SIZE, '\x7F');
  }

  // Through the export (no images: the photo decoder is not needed).
  int Info(int timeout) { return GetIDCardInfo(text_.data(), timeout, 0, 0, ""); }
  // With the stand-in photo decoder.
  int InfoWithImages(int photo_type, const char* folder) {
    idcard::IdInfoArgs args;
    args.timeout_s = 0;
    args.make_images = true;
    args.photo_type = photo_type;
    args.photo_dir = folder;
    return idcard::GetIdCardInfo(photos_, text_, args);
  }
  // Reads up to the first NUL, so call it only after a successful read: the 0x7F fill contains
  // none.
  std::string Text() const { return std::string(text_.data()); }

  std::vector<char> text_;
};

TEST_F(GetInfo, AResidentCardWithoutImagesIsNTwelveItemsAndABar) {
  ASSERT_EQ(Info(0), 0);
  EXPECT_EQ(Text(), kResidentText);
  EXPECT_EQ(Items(Text()).size(), 1u + 12u + 1u);
  EXPECT_THAT(Files(), ElementsAre()) << "no image or work files";
  EXPECT_THAT(
      Calls(),
      ElementsAre("sdtapi SDT_OpenPort 1001 = 144", "sdtapi SDT_GetSAMStatus 1001 = 144",
                  "sdtapi SDT_StartFindIDCard 1001 = 159", "sdtapi SDT_SelectIDCard 1001 = 144",
                  "sdtapi SDT_ReadBaseMsg 1001 = 144", "sdtapi SDT_ClosePort 1001 = 144"));
  EXPECT_FALSE(session::Context().library_port_open);
}

TEST_F(GetInfo, AForeignCardIsIAndElevenItems) {
  PutCard("foreign_id.card");
  ASSERT_EQ(Info(0), 0);
  EXPECT_EQ(Text(), kForeignText);
  EXPECT_EQ(Items(Text()).size(), 11u);
}

// The time is judged after each attempt and its pause. With 1 s the clock reads 300, 600, 900,
// then 1200 ms, which is past 1000, hence 4 attempts; 2 s ends at 2100 ms, hence 7. Zero and
// negative times still get one attempt.
TEST_F(GetInfo, AttemptsRunUntilTheTimeIsUpThenMinus2) {
  RemoveCard();
  struct Case {
    int timeout;
    int attempts;
  };
  // The fake clock moves only by the 300 ms pauses after failed attempts.
  const Case cases[] = {{0, 1}, {1, 4}, {2, 7}, {-1, 1}, {-2000000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout);
    ClearCalls();
    EXPECT_EQ(Info(c.timeout), -2);
    EXPECT_EQ(CallsOf("SDT_StartFindIDCard"), c.attempts);
    EXPECT_EQ(CallsOf("SDT_ReadBaseFPMsg"), 0);
    EXPECT_EQ(text_[0], '\x7F') << "nothing written";
  }
}

TEST_F(GetInfo, ImagesAreWrittenAndTheirBase64TextsAppended) {
  struct Case {
    int photo_type;
    const char* extension;
    bool faces_fit;  // a BMP card face is too large for its 102400-byte Base64 text
  };
  for (const Case c : {Case{1, "bmp", false}, Case{2, "jpg", true}}) {
    SCOPED_TRACE(c.photo_type);
    ASSERT_EQ(InfoWithImages(c.photo_type, "out"), 0);
    const std::string e = c.extension;
    // Both rounds write to the same folder, so the second may also find the BMP files of the
    // first; a superset match allows for them.
    EXPECT_THAT(Files(), ::testing::IsSupersetOf({"out/back." + e, "out/front." + e,
                                                  "out/head." + e, std::string("tmp.wlt")}));
    EXPECT_THAT(Files(), ::testing::Not(::testing::Contains("tmp.bmp")));
    const std::vector<std::string> items = Items(Text());
    ASSERT_EQ(items.size(), 14u + 3u);
    EXPECT_EQ(Text().substr(0, kResidentText.size()), kResidentText);
    // Compared as truth values: a failure would print hundreds of kilobytes.
    EXPECT_TRUE(items[14] == Base64OfFile("out/head." + e));
    // A file that cannot be opened reads as no bytes, so two empty texts could match above; this
    // rules that out.
    EXPECT_FALSE(items[14].empty());
    // A face too large for its text leaves an empty item, not a missing one, so front and back
    // keep places 15 and 16.
    const std::string front = c.faces_fit ? Base64OfFile("out/front." + e) : "";
    const std::string back = c.faces_fit ? Base64OfFile("out/back." + e) : "";
    EXPECT_TRUE(items[15] == front) << items[15].size() << " characters";
    EXPECT_TRUE(items[16] == back) << items[16].size() << " characters";
  }
}

TEST_F(GetInfo, FailuresBeforeAndAfterTheRead) {
  { std::ofstream("blocker") << "a file where a folder should be"; }
  struct Case {
    const char* name;
    const char* switches;
    const char* folder;
    int result;
  };
  // A folder cannot be made beneath blocker, which is a plain file. These failures all come before
  // the card search and leave the buffer as it was.
  const Case cases[] = {
      {"port not opening", "port-not-opening", "", -1},
      {"SAM not ready", "sam-not-ready", "", -1},
      {"folder not makeable", "", "blocker/out", -101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Switch(c.switches);
    EXPECT_EQ(GetIDCardInfo(text_.data(), 0, 0, 0, c.folder), c.result);
    EXPECT_EQ(CallsOf("SDT_StartFindIDCard"), 0);
    EXPECT_EQ(text_[0], '\x7F');
  }
  EXPECT_EQ(GetIDCardInfo(nullptr, 0, 0, 0, ""), -21);
}

TEST_F(GetInfo, TheTextIsRefusedWhenItWouldNotFitTheBuffer) {
  ASSERT_EQ(Info(0), 0);
  const std::string whole = Text();
  struct Case {
    std::size_t size;
    int result;
    std::string text;
  };
  // The closing NUL counts: n characters need n + 1 bytes. With only n, the call gives -52 and
  // puts a NUL in the first byte, unlike the failures that leave the buffer alone.
  const Case cases[] = {
      {whole.size() + 1, 0, whole},
      {whole.size(), -52, ""},
      {3, -52, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<char> small(c.size, '\x7F');
    idcard::IdInfoArgs args;
    EXPECT_EQ(idcard::GetIdCardInfo(photos_, small, args), c.result);
    EXPECT_EQ(std::string(small.data(), strnlen(small.data(), small.size())), c.text);
  }
}

TEST_F(GetInfo, ImageTextsCountTowardsTheSize) {
  PutCard("foreign_id.card");
  sim::VirtualIdCard card;
  std::string error;
  ASSERT_TRUE(sim::LoadIdCard(sim::IdCardFixtureDir() + "/foreign_id.card", card, error));
  const idcard::ImageTexts images{"QUJD", "", "REVG"};
  const std::string whole = kForeignText + "QUJD||REVG|";
  std::vector<char> out(whole.size() + 1);
  ASSERT_EQ(idcard::BuildIdInfoText(card.text, &images, out), 0);
  EXPECT_EQ(std::string(out.data()), whole);
  // Takes away the room for the NUL. out still holds the full text of the call before, so an empty
  // text afterwards shows that the refusal cleared it.
  out.pop_back();
  EXPECT_EQ(idcard::BuildIdInfoText(card.text, &images, out), -52);
  EXPECT_EQ(out[0], '\0');
}

// The beep after a read and the links at the end, by port number, with the simulator's
// virtual HID device as the system's HID reader.
class GetInfoOnHidPorts : public GetInfo {
 protected:
  void SetUp() override {
    GetInfo::SetUp();
    session::Hid().Attach(device_, hid_clock_);
  }
  int Beeps() {
    int n = 0;
    for (const sim::Event& e : simulator_.Heard()) n += e.handler == "beep";
    return n;
  }

  // device_ is built from simulator_ and hid_clock_, so both must be declared before it.
  platform::FakeClock hid_clock_;
  sim::Simulator simulator_;
  sim::VirtualHid device_{simulator_, hid_clock_};
};

TEST_F(GetInfoOnHidPorts, TheLibraryFileBeepAndLinkFollowThePortNumber) {
  struct Case {
    int port;
    const char* library;
    int beeps;
    bool hid_open_after;
  };
  const Case cases[] = {
      {2001, "HID_sdtapi", 1, true},
      {2016, "HID_sdtapi", 1, true},
      {2000, "sdtapi", 1, true},  // from 2000 on, not only above it
      {1001, "sdtapi", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    // The library file depends on the port, so each round needs a fresh binding instead of the one
    // made for the port before.
    BindFrom(kModuleFolder);
    session::Context().port_number = c.port;
    session::Hid().Open();  // an open HID link is closed for the read
    simulator_.ClearRecording();
    ClearCalls();
    ASSERT_EQ(Info(0), 0);
    EXPECT_EQ(Text(), kResidentText);
    EXPECT_EQ(Calls().front(),
              std::string(c.library) + " SDT_OpenPort " + std::to_string(c.port) + " = 144");
    EXPECT_EQ(Beeps(), c.beeps);
    // The link was open before the read, so false for 1001 shows that the read closed it and, with
    // no beep to send, left it closed.
    EXPECT_EQ(session::Hid().IsOpen(), c.hid_open_after);
    session::Hid().Close();
  }
}

TEST_F(GetInfoOnHidPorts, AnHidReaderThatIsGoneIsMinus1AfterTheRead) {
  session::Context().port_number = 2001;
  BindFrom(kModuleFolder);
  device_.Unplug();
  EXPECT_EQ(Info(0), -1);
  // One base read tells this -1 from that of a port that does not open, where no card is looked
  // for.
  EXPECT_EQ(CallsOf("SDT_ReadBaseMsg"), 1);
  EXPECT_EQ(text_[0], '\x7F') << "the beep comes before the text";
}

}  // namespace
}  // namespace mireq::testing
