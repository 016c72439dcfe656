// The simulator's ID module: its fixtures and its answers, heard the way a transport hands
// frames to it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "idcard/id_text.h"
#include "sim/id_card_state.h"
#include "sim/reader.h"
#include "sim/scanner.h"

namespace mireq::sim {
namespace {

// EXPECT is used because ASSERT cannot return from a function with a value. After a failed load
// the test therefore continues with whatever the card holds.
VirtualIdCard Load(const std::string& name) {
  VirtualIdCard card;
  std::string error;
  EXPECT_TRUE(LoadIdCard(IdCardFixtureDir() + "/" + name, card, error)) << error;
  return card;
}

TEST(SimIdFixtures, DecodeToTheirValues) {
  const VirtualIdCard resident = Load("resident_id.card");
  idcard::ResidentRecordTexts r;
  ASSERT_EQ(idcard::DecodeResidentRecord(resident.text, r), MIREQ_OK);
  // The foreign and resident records are told apart by the text alone, so the check is made on
  // both kinds.
  EXPECT_FALSE(idcard::IsForeignCardText(resident.text));
  EXPECT_EQ(idcard::TextOf(r.birth_date), "19900105");
  EXPECT_EQ(idcard::TextOf(r.valid_end), "20350301");
  EXPECT_THAT(resident.serial_number, ::testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));

  const VirtualIdCard foreign = Load("foreign_id.card");
  EXPECT_TRUE(idcard::IsForeignCardText(foreign.text));
  idcard::ForeignRecordTexts f;
  ASSERT_EQ(idcard::DecodeForeignRecord(foreign.text, f), MIREQ_OK);
  EXPECT_EQ(idcard::TextOf(f.english_name), "SMITH,JOHN");
  EXPECT_EQ(idcard::TextOf(f.permit_number), "USA110090010101");
  EXPECT_EQ(idcard::TextOf(f.card_type), "I");
}

TEST(SimIdFixtures, BadFilesAreRefusedWithAReason) {
  const std::string path = ::testing::TempDir() + "bad_id.card";
  // In order: an unknown kind, a line without an equals sign, a name of 22 characters where 15 is
  // the limit, a digit that is not hex, and a photo file that does not exist.
  const char* bodies[] = {
      "kind = passport\n",
      "kind = resident\nname\n",
      "kind = resident\nname = 这是一个超过十五个汉字长度的非常非常长的名字\n",
      "kind = resident\nserial_number = 0G\n",
      "kind = resident\nphoto = missing.wlt\n",
  };
  for (const char* body : bodies) {
    // The temporary stream is closed at the end of this statement, so the body is on disk before
    // LoadIdCard reads it. Opening it again truncates the previous body.
    std::ofstream(path) << body;
    VirtualIdCard card;
    std::string error;
    EXPECT_FALSE(LoadIdCard(path, card, error)) << body;
    EXPECT_FALSE(error.empty());
  }
  VirtualIdCard card;
  std::string error;
  EXPECT_FALSE(LoadIdCard(path + ".absent", card, error));
  std::remove(path.c_str());
}

// The reply body (status and data) the reader gives to a raw frame with this body.
Bytes Answer(Reader& reader, Bytes body) {
  // Framing is skipped: the handler is looked up by family and body, then run on the reader's own
  // state, so a card set there beforehand shows in the answer. An unknown command and a handler
  // without a reply both give empty bytes.
  Command command;
  command.family = Family::kRaw;
  command.body = std::move(body);
  std::string name;
  const Handler* handler = reader.commands().Find(command, &name);
  if (handler == nullptr) return {};
  const auto reply = (*handler)(reader.state(), command);
  return reply ? reply->body : Bytes{};
}

TEST(SimIdModule, AnswersTheFourCommands) {
  Reader reader;
  EXPECT_THAT(Answer(reader, {0x32, 0x50}), ::testing::ElementsAre(0x00, 0x80)) << "no card";
  reader.state().id.card = Load("resident_id.card");
  const Bytes card = Answer(reader, {0x32, 0x50});
  // Two status bytes, 9 bytes ahead of the data, 256 of text and 1024 of photo make 1291.
  ASSERT_EQ(card.size(), 2u + 9 + 256 + 1024);
  // The text starts at 11, behind the 2 status bytes and the 9 that follow them.
  EXPECT_TRUE(
      std::equal(card.begin() + 11, card.begin() + 11 + 256, reader.state().id.card->text.begin()));
  const Bytes with_prints = Answer(reader, {0xD0, 0x07});
  // Fingerprints add 1024 bytes at the end and two more in front of the data, 2317 in all.
  // Comparing the last byte shows that the prints close the reply.
  ASSERT_EQ(with_prints.size(), 2u + 11 + 256 + 1024 + 1024);
  EXPECT_EQ(with_prints.back(), reader.state().id.card->fingerprint.back());
  EXPECT_EQ(Answer(reader, {0x32, 0x51}).size(), 2u + 16);
  // Two status bytes, the eight serial bytes of the fixture, then the closing pair 90 00.
  EXPECT_THAT(Answer(reader, {0x32, 0x52}),
              ::testing::ElementsAre(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00));
}

}  // namespace
}  // namespace mireq::sim
