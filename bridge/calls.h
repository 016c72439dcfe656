// Calls in JSON, to and from the control's dispatch table.
//
// Requests (one JSON object each, over WebSocket or in an HTTP POST body):
//   {"id":1,"token":"...","method":"c_ICCardPowerOn","params":[0,5]}
//   {"id":2,"token":"...","get":"IDname"}          one property ("*": all of them)
//   {"id":3,"token":"...","put":"psVer","value":"x"}
//   {"id":4,"pair":true}                            asks for a token (no token needed)
//   {"id":5,"token":"...","subscribe":"card"}       WebSocket only: card events from now on
//   {"id":6,"token":"...","unsubscribe":"card"}     ... and no more
// Answers:
//   {"id":1,"result":0,"properties":{"pPowerOnData":"3B..","pPowerDataLen":3}}
//     properties: those whose value the call changed; image methods add "images" with the
//     Base64 text of each picture the call wrote ({"head":"...","front":...}).
//   {"id":2,"value":"..."}            {"id":2,"properties":{...every property...}}
//   {"id":1,"error":{"code":"busy","message":"..."}}
//   {"id":5,"subscribed":"card"}      {"id":6,"unsubscribed":"card"}
//   {"event":"card","action":"placed","slot":"contact"}   (no id) "placed"/"removed" for
//     "contact", "contactless", "id"; "swiped" for "stripe"; "pulled"/"plugged" without a slot
//     for the reader itself. No card data ever: no number, no serial, no track.
// Texts are UTF-8 in JSON and GBK inside the control.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "host/control/control.h"

namespace mireq::bridge {

using Json = nlohmann::json;

// A request that passed the shape checks; what it names is checked when it runs.
struct Request {
  Json id;  // echoed as sent (number, text or null)
  enum class Kind { kCall, kGet, kPut, kPair, kSubscribe, kUnsubscribe } kind = Kind::kCall;
  std::string name;             // kSubscribe, kUnsubscribe: "card"
  Json params = Json::array();  // kCall
  Json value;                   // kPut
  std::string token;
};

// The error answer for id.
Json ErrorReply(const Json& id, std::string_view code, std::string_view message);

// Parses one request. On failure returns nullopt and sets *error to the answer to send.
std::optional<Request> ParseRequest(std::string_view text, Json* error);

// Runs a kCall, kGet or kPut request on control. Trailing parameters a call leaves out go in
// empty (0 or ""), so [0,5] calls c_ICCardPowerOn without its two output parameters. Members with a
// path parameter ("photoPath", "PhotoDir") get a path in image_folder whatever the page sent: pages
// never name paths on this machine, and the pictures come back as Base64 only. image_folder is
// emptied before and after such a call.
Json RunRequest(control::CMireq_GetCardInfoCtrl& control, const Request& request,
                const std::filesystem::path& image_folder);

// Holds a kCall's waits for the reader to at most max_wait_s seconds: a "timeout" parameter
// above it (or 0 and below, the module's 10-second default, when that is longer) becomes
// max_wait_s, and "selectTimes" (ID read attempts, 300 ms apart) at most as many as fit in it.
// Anything else is left as the page sent it.
void ClampWaits(Request& request, std::int32_t max_wait_s);

// Removes everything inside folder (not folder itself); what cannot be removed stays.
void EmptyFolder(const std::filesystem::path& folder);

}  // namespace mireq::bridge
