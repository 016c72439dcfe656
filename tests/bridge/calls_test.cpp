// JSON calls against the control's dispatch table, without a reader: the conversions between
// JSON and the control's types and texts, and the dispatch failures as answers.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "calls.h"

namespace mireq::bridge {
namespace {

namespace fs = std::filesystem;

class Calls : public ::testing::Test {
 protected:
  Json Run(const std::string& text) {
    Json error;
    std::optional<Request> request = ParseRequest(text, &error);
    if (!request) return error;
    return RunRequest(control_, *request, fs::path(::testing::TempDir()) / "bridge_calls");
  }
  control::CMireq_GetCardInfoCtrl control_;
};

TEST_F(Calls, TextsAreUtf8OutsideAndGbkInside) {
  const Json put = Run(R"({"id":1,"put":"psVer","value":"读卡器 v2"})");
  EXPECT_EQ(put["result"], nullptr);
  EXPECT_EQ(put["properties"], (Json{{"psVer", "读卡器 v2"}}));
  EXPECT_EQ(control_.properties().psVer, "\xB6\xC1\xBF\xA8\xC6\xF7 v2");
  EXPECT_EQ(Run(R"({"id":2,"get":"psVer"})"), (Json{{"id", 2}, {"value", "读卡器 v2"}}));
  // Bytes that are not GBK come out replaced, never as broken JSON.
  control_.mutable_properties().IDname = "\xD5\xC5\xFF";
  EXPECT_EQ(Run(R"({"id":3,"get":"IDname"})")["value"], "张\xEF\xBF\xBD");
}

TEST_F(Calls, OnlyChangedPropertiesComeBack) {
  EXPECT_EQ(Run(R"({"id":1,"put":"psVer","value":"x"})")["properties"], (Json{{"psVer", "x"}}));
  EXPECT_EQ(Run(R"({"id":1,"put":"psVer","value":"x"})")["properties"], Json::object());
  const Json call = Run(R"({"id":"v","method":"c_GetDllVersion","params":[]})");
  EXPECT_EQ(call["id"], "v");
  EXPECT_TRUE(call["result"].is_number_integer());
  const Json all = Run(R"({"id":5,"get":"*"})")["properties"];
  EXPECT_EQ(all["psVer"], "x");
  EXPECT_TRUE(all.contains("IDname"));
  EXPECT_FALSE(all.contains("ffff"));  // described by the type library, not in the control
  EXPECT_EQ(all["pPowerDataLen"], 0);
}

// A failed card operation comes back with what its code means for that operation, and with
// why it failed below the protocol when the module says; the control's own method gives the
// same text.
TEST_F(Calls, AFailedOperationSaysWhatItsCodeMeansAndWhy) {
  setenv("MIREQ_COM42", "/nonexistent/ttyUSB42", 1);
  const Json connect = Run(R"({"id":1,"method":"c_Dev_Connect","params":[42,48,9600]})");
  EXPECT_EQ(connect["result"], -1);
  EXPECT_EQ(connect["meaning"], "opening the port failed");
  EXPECT_EQ(connect["detail"],
            "open /nonexistent/ttyUSB42: No such file or directory (errno 2); no such device");
  EXPECT_EQ(Run(R"({"id":2,"method":"c_Mireq_GetLastErrorText","params":[]})")["result"],
            connect["detail"]);

  // The social-security read numbers its failing step: -1 is "the link does not open" there.
  const Json read = Run(R"({"id":3,"method":"c_GetEF05data","params":[1]})");
  EXPECT_EQ(read["result"], -1);
  EXPECT_EQ(read["meaning"], "the link to the reader does not open");
  EXPECT_TRUE(read.contains("detail"));

  const Json version = Run(R"({"id":4,"method":"c_GetDllVersion","params":[]})");
  EXPECT_FALSE(version.contains("meaning"));
  EXPECT_FALSE(version.contains("detail"));
  unsetenv("MIREQ_COM42");
  Run(R"({"id":5,"method":"c_Dev_Disconnect","params":[]})");
}

// The reader choice comes back like any operation: a refused text with what -11 means and
// which part of it is wrong.
TEST_F(Calls, ARefusedPcscSettingSaysWhy) {
  const Json refused = Run(R"({"id":1,"method":"c_Mireq_UsePcscReader","params":["lid=A"]})");
  EXPECT_EQ(refused["result"], -11);
  EXPECT_TRUE(refused.contains("meaning"));
  EXPECT_EQ(refused["detail"],
            "MIREQ_PCSC: unknown slot \"lid\" (contact, contactless, second-contact)");
  const Json off = Run(R"({"id":2,"method":"c_Mireq_UsePcscReader","params":[""]})");
  EXPECT_EQ(off["result"], 0);
  EXPECT_FALSE(off.contains("detail"));
}

struct Refusal {
  const char* request;
  const char* code;
  int param;  // -1: none named
};

TEST_F(Calls, DispatchFailuresBecomeErrorAnswersAndChangeNothing) {
  const Refusal cases[] = {
      {R"({"id":1,"method":"c_NoSuchMethod","params":[]})", "unknown_member", -1},
      {R"({"id":1,"method":"ffff","params":[]})", "unknown_member", -1},
      {R"({"id":1,"method":"IDname","params":[]})", "wrong_kind", -1},
      {R"({"id":1,"get":"c_GetDllVersion"})", "wrong_kind", -1},
      {R"({"id":1,"put":"c_GetDllVersion","value":1})", "wrong_kind", -1},
      {R"({"id":1,"method":"c_ICCardPowerOn","params":[0,5,"",0,1]})", "bad_param_count", -1},
      {R"({"id":1,"method":"c_ICCardPowerOn","params":[0,3000000000]})", "overflow", 1},
      {R"({"id":1,"method":"c_ICCardPowerOn","params":[0,-3000000000]})", "overflow", 1},
      {R"({"id":1,"method":"c_ICCardPowerOn","params":["zero",5]})", "type_mismatch", 0},
      {R"({"id":1,"method":"c_ICCardPowerOn","params":[[0],5]})", "type_mismatch", 0},
      {R"({"id":1,"method":"c_ICCardPowerOn","params":[0,1.5]})", "type_mismatch", 1},
      {R"({"id":1,"method":"c_ICCard_Beep","params":[1,1,300]})", "overflow", 2},
      {R"({"id":1,"put":"pCardStatus","value":40000})", "overflow", 0},
      // A character GBK lacks is refused rather than guessed at.
      {R"({"id":1,"put":"psVer","value":"🙂"})", "type_mismatch", 0},
  };
  const control::ControlProperties before = control_.properties();
  for (const Refusal& c : cases) {
    const Json reply = Run(c.request);
    EXPECT_EQ(reply["id"], 1) << c.request;
    EXPECT_EQ(reply["error"]["code"], c.code) << c.request;
    if (c.param >= 0) {
      EXPECT_EQ(reply["error"]["param"], c.param) << c.request;
    }
    EXPECT_FALSE(reply.contains("result")) << c.request;
  }
  EXPECT_EQ(control_.properties(), before);
}

TEST_F(Calls, NumbersTakeTheParameterTypesRange) {
  // Script hosts pass bytes as plain numbers: 255 is a valid 8-bit argument; true is 1.
  EXPECT_EQ(Run(R"({"id":1,"put":"CardType","value":255})")["properties"]["CardType"], 255);
  EXPECT_EQ(Run(R"({"id":1,"put":"pPowerDataLen","value":true})")["properties"]["pPowerDataLen"],
            1);
  EXPECT_EQ(Run(R"({"id":1,"put":"pPowerDataLen","value":" 7 "})")["properties"]["pPowerDataLen"],
            7);
}

}  // namespace
}  // namespace mireq::bridge
