// Each origin sees only what its own calls produced: a card read by one page never reaches
// another, the control keeps nothing between calls, card data lasts only a short window, and
// the ID read's work files do not outlive the call.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "bridge/bridge_fixture.h"
#include "idcard/head_photo.h"

namespace mireq::bridge {
namespace {

namespace fs = std::filesystem;

constexpr char kNumber[] = "110101199001051239";
constexpr char kName[] = "张三";
const Json kIdRead = {{"id", 1}, {"method", "c_IDCardReadInfo"}, {"params", {"", 1, 1}}};

Json Get(const std::string& name) {
  return {{"id", 2}, {"get", name}};
}

TEST_F(BridgeTest, CardDataGoesOnlyToTheOriginThatReadIt) {
  PutIdCard("resident_id.card");
  const std::string reader = Pair(kAppOrigin);
  const std::string other = Pair(kOtherAllowedOrigin);
  const Json reply = Call(kIdRead, reader);
  ASSERT_EQ(reply["result"], 0) << reply.dump().substr(0, 300);
  EXPECT_EQ(reply["properties"]["cardID"], kNumber);

  // The other origin gets none of it, by name or all at once.
  for (const char* name : {"cardID", "IDname", "address", "headPhotoBase64", "IDCardInfo"}) {
    EXPECT_EQ(Call(Get(name), other, kOtherAllowedOrigin)["value"], "") << name;
  }
  const std::string all = Call(Get("*"), other, kOtherAllowedOrigin)["properties"].dump();
  EXPECT_EQ(all.find(kNumber), std::string::npos);
  EXPECT_EQ(all.find(kName), std::string::npos);
  // Nor is anything left in the control for whoever calls next.
  std::promise<control::ControlProperties> left;
  ASSERT_TRUE(server_->worker().Submit(
      [&](control::CMireq_GetCardInfoCtrl* control) { left.set_value(control->properties()); }));
  EXPECT_EQ(left.get_future().get(), control::ControlProperties());

  // The reading origin may still get it for the data window, and not after.
  EXPECT_EQ(Call(Get("cardID"), reader)["value"], kNumber);
  server_clock_.Advance(Options().data_window);
  server_->Sweep();
  EXPECT_EQ(Call(Get("cardID"), reader)["value"], "");
  EXPECT_EQ(Call(Get("*"), reader)["properties"].dump().find(kNumber), std::string::npos);

  // Another read of the same card brings all of it back with the call again.
  const Json again = Call(kIdRead, reader);
  EXPECT_EQ(again["properties"]["cardID"], kNumber);
  EXPECT_EQ(again["properties"]["headPhotoBase64"], again["images"]["head"]);
}

TEST_F(BridgeTest, ARevokedOriginLosesTheCardDataItStillHad) {
  PutIdCard("resident_id.card");
  ASSERT_EQ(Call(kIdRead, Pair())["result"], 0);
  ASSERT_TRUE(pairing_.Revoke(kAppOrigin));
  // Paired again at once, well within the data window: nothing of the earlier read is left.
  EXPECT_EQ(Call(Get("cardID"), Pair())["value"], "");
}

TEST_F(BridgeTest, EachOriginKeepsItsOwnVersionText) {
  const std::string a = Pair(kAppOrigin);
  const std::string b = Pair(kOtherAllowedOrigin);
  EXPECT_EQ(Call({{"id", 1}, {"put", "psVer"}, {"value", "a's"}}, a)["properties"],
            (Json{{"psVer", "a's"}}));
  EXPECT_EQ(Call(Get("psVer"), b, kOtherAllowedOrigin)["value"], "");
  server_clock_.Advance(Options().data_window * 2);
  server_->Sweep();
  // Not card data: it stays past the window.
  EXPECT_EQ(Call(Get("psVer"), a)["value"], "a's");
}

TEST_F(BridgeTest, AnIdReadLeavesNoWorkFilesBehind) {
  PutIdCard("resident_id.card");
  // The same read straight on a control leaves its encoded photo in the current folder...
  control::CMireq_GetCardInfoCtrl control;
  ASSERT_EQ(control.c_IDCardReadInfo((folder_ / "direct.jpg").string(), 1, 1), 0);
  ASSERT_TRUE(fs::exists(work_ / idcard::kWorkPhotoFile));
  fs::remove(work_ / idcard::kWorkPhotoFile);
  // ...the bridge's does not.
  const Json reply = Call(kIdRead, Pair());
  ASSERT_EQ(reply["result"], 0);
  EXPECT_TRUE(fs::is_empty(work_));
  EXPECT_TRUE(fs::is_empty(images_));
}

}  // namespace
}  // namespace mireq::bridge
