#include "calls.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <vector>

#include "core/export_meanings.h"
#include "core/last_error.h"
#include "core/result_codes.h"
#include "host/control/dispatch_table.h"
#include "idcard/head_photo.h"
#include "platform/codepage.h"

namespace mireq::bridge {
namespace {

namespace fs = std::filesystem;
using control::DispatchStatus;
using control::Member;
using control::MemberKind;
using control::Variant;
using control::VarType;

// Where each path parameter points inside the bridge's image folder.
std::optional<fs::path> BridgePath(std::string_view parameter, const fs::path& folder) {
  if (parameter == "photoPath") return folder / "head.jpg";  // a file name
  if (parameter == "PhotoDir") return folder;                // a folder
  return std::nullopt;
}

// A card operation's failure in words: what its code means for the export behind the method
// (the header's meaning for that export where it has one of its own), and why it failed below
// the protocol when the module says. The worker runs the call on this thread, so the module's
// last error text is this call's.
void AddFailureWords(const Member& member, const Variant& result, Json& reply) {
  if (!member.name.starts_with("c_") || result.type() != VarType::kI4) return;
  const auto code = static_cast<Result>(result.integer());
  if (code == MIREQ_OK) return;
  std::string_view meaning = ExportMeaningOf(member.name, code);
  if (meaning.empty() && ResultMeaning(code) != nullptr) meaning = ResultMeaning(code);
  if (!meaning.empty()) reply["meaning"] = std::string(meaning);
  if (const std::string& detail = LastErrorText(); !detail.empty()) reply["detail"] = detail;
}

Json ToJson(const Variant& value) {
  switch (value.type()) {
    case VarType::kEmpty:
      return nullptr;
    case VarType::kText:
      return platform::GbkToUtf8(value.text());
    default:
      return value.integer();
  }
}

// A JSON argument as a Variant; false when JSON has no such automation value.
bool FromJson(const Json& value, Variant& out) {
  if (value.is_null()) {
    out = Variant();
  } else if (value.is_boolean()) {
    out = Variant::I4(value.get<bool>() ? 1 : 0);
  } else if (value.is_number_integer()) {
    // Out-of-range numbers go on as decimal text, so the table reports the overflow.
    const bool fits =
        value.is_number_unsigned()
            ? value.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()
            : value.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                  value.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (fits) {
      out = Variant::I4(static_cast<std::int32_t>(value.get<std::int64_t>()));
    } else {
      out = Variant::Text(value.dump());
    }
  } else if (value.is_string()) {
    std::optional<std::string> gbk = platform::Utf8ToGbk(value.get<std::string>());
    if (!gbk) return false;
    out = Variant::Text(std::move(*gbk));
  } else {
    return false;
  }
  return true;
}

Json DispatchError(const Json& id, control::InvokeOutcome outcome) {
  switch (outcome.status) {
    case DispatchStatus::kOk:
      break;
    case DispatchStatus::kMemberNotFound:
      return ErrorReply(id, "unknown_member", "no such method or property");
    case DispatchStatus::kBadParamCount:
      return ErrorReply(id, "bad_param_count", "wrong number of parameters");
    case DispatchStatus::kTypeMismatch: {
      Json reply = ErrorReply(id, "type_mismatch", "parameter has the wrong type");
      reply["error"]["param"] = outcome.bad_argument;
      return reply;
    }
    case DispatchStatus::kOverflow: {
      Json reply = ErrorReply(id, "overflow", "parameter out of range");
      reply["error"]["param"] = outcome.bad_argument;
      return reply;
    }
  }
  return ErrorReply(id, "internal", "unexpected dispatch status");
}

Json AllProperties(const control::ControlProperties& properties) {
  Json out = Json::object();
  for (const Member& member : control::Members()) {
    if (member.kind == MemberKind::kProperty && member.in_control) {
      out[std::string(member.name)] = ToJson(member.get(properties));
    }
  }
  return out;
}

Json ChangedProperties(const control::ControlProperties& before,
                       const control::ControlProperties& after) {
  Json out = Json::object();
  for (const Member& member : control::Members()) {
    if (member.kind != MemberKind::kProperty || !member.in_control) continue;
    Variant now = member.get(after);
    if (!(member.get(before) == now)) out[std::string(member.name)] = ToJson(now);
  }
  return out;
}

// Base64 of each picture in folder, by its name without extension.
Json FolderImages(const fs::path& folder) {
  Json images = Json::object();
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".jpg" && extension != ".bmp")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    std::string text((bytes.size() + 2) / 3 * 4, '\0');
    text.resize(idcard::Base64Encode(bytes, text));
    images[entry.path().stem().string()] = std::move(text);
  }
  return images;
}

// Requests are flat: an object of scalars and one array of scalars. Deeper nesting is refused
// while parsing (the parser keeps its own stack): copying a parsed value recurses once per level,
// and a message within the size limit could nest deep enough to overflow the stack.
constexpr int kMaxNesting = 8;

const Member* LookUp(std::string_view name) {
  const std::optional<control::DispId> dispid = control::DispIdOfName(name);
  return dispid ? control::FindMember(*dispid) : nullptr;
}

}  // namespace

void ClampWaits(Request& request, std::int32_t max_wait_s) {
  if (request.kind != Request::Kind::kCall) return;
  const Member* member = LookUp(request.name);
  if (member == nullptr || member->kind == MemberKind::kProperty) return;
  constexpr std::int32_t kModuleDefaultS = 10;  // what a time-out of 0 or less selects
  constexpr std::int32_t kAttemptPauseMs = 300;
  const std::int32_t most_attempts = std::max<std::int32_t>(1, max_wait_s * 1000 / kAttemptPauseMs);
  for (std::size_t i = 0; i < member->parameters.size() && i < request.params.size(); ++i) {
    Json& value = request.params[i];
    if (!value.is_number_integer()) continue;  // the table reports what is not a number
    const std::string_view name = member->parameters[i].name;
    const bool negative =
        value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
    if (name == "timeout") {
      const bool long_default = (negative || value == 0) && kModuleDefaultS > max_wait_s;
      if (long_default ||
          (!negative && value.get<std::uint64_t>() > static_cast<std::uint64_t>(max_wait_s))) {
        value = max_wait_s;
      }
    } else if (name == "selectTimes" && !negative &&
               value.get<std::uint64_t>() > static_cast<std::uint64_t>(most_attempts)) {
      value = most_attempts;
    }
  }
}

void EmptyFolder(const fs::path& folder) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    fs::remove_all(entry.path(), ec);
  }
}

Json ErrorReply(const Json& id, std::string_view code, std::string_view message) {
  return Json{{"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

std::optional<Request> ParseRequest(std::string_view text, Json* error) {
  bool too_deep = false;
  // depth counts the levels around an opening bracket: 0 for the message itself.
  Json message = Json::parse(
      text,
      [&too_deep](int depth, Json::parse_event_t event, Json&) {
        const bool opens =
            event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= kMaxNesting) too_deep = true;
        return !too_deep;
      },
      false);
  if (too_deep) {
    *error = ErrorReply(nullptr, "bad_request", "nested too deep");
    return std::nullopt;
  }
  if (message.is_discarded() || !message.is_object()) {
    *error = ErrorReply(nullptr, "bad_request", "not a JSON object");
    return std::nullopt;
  }
  Request request;
  if (auto id = message.find("id"); id != message.end()) {
    if (!id->is_null() && !id->is_number() && !id->is_string()) {
      *error = ErrorReply(nullptr, "bad_request", "id must be a number or a text");
      return std::nullopt;
    }
    request.id = *id;
  }
  auto text_field = [&](const char* key, std::string& out) {
    auto it = message.find(key);
    if (it == message.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  text_field("token", request.token);
  if (auto pair = message.find("pair"); pair != message.end() && *pair == true) {
    request.kind = Request::Kind::kPair;
  } else if (text_field("method", request.name)) {
    request.kind = Request::Kind::kCall;
    if (auto params = message.find("params"); params != message.end()) {
      if (!params->is_array()) {
        *error = ErrorReply(request.id, "bad_request", "params must be an array");
        return std::nullopt;
      }
      request.params = *params;
    }
  } else if (text_field("subscribe", request.name) || text_field("unsubscribe", request.name)) {
    request.kind =
        message.contains("subscribe") ? Request::Kind::kSubscribe : Request::Kind::kUnsubscribe;
    if (request.name != "card") {
      *error = ErrorReply(request.id, "bad_request", "the only events are \"card\"");
      return std::nullopt;
    }
  } else if (text_field("get", request.name)) {
    request.kind = Request::Kind::kGet;
  } else if (text_field("put", request.name)) {
    request.kind = Request::Kind::kPut;
    auto value = message.find("value");
    if (value == message.end()) {
      *error = ErrorReply(request.id, "bad_request", "put needs a value");
      return std::nullopt;
    }
    request.value = *value;
  } else {
    *error = ErrorReply(request.id, "bad_request", "expected method, get, put, pair or subscribe");
    return std::nullopt;
  }
  return request;
}

Json RunRequest(control::CMireq_GetCardInfoCtrl& control, const Request& request,
                const fs::path& image_folder) {
  const Json& id = request.id;
  if (request.kind == Request::Kind::kPair || request.kind == Request::Kind::kSubscribe ||
      request.kind == Request::Kind::kUnsubscribe) {
    return ErrorReply(id, "bad_request", "not a call");
  }
  if (request.kind == Request::Kind::kGet && request.name == "*") {
    return Json{{"id", id}, {"properties", AllProperties(control.properties())}};
  }
  const Member* member = LookUp(request.name);
  if (member == nullptr) return ErrorReply(id, "unknown_member", "no such method or property");
  const bool is_property = member->kind == MemberKind::kProperty;
  if (is_property == (request.kind == Request::Kind::kCall)) {
    return ErrorReply(id, "wrong_kind",
                      is_property ? "a property: use get or put" : "a method: use method");
  }

  std::vector<Variant> args;
  const Json& values =
      request.kind == Request::Kind::kPut ? Json::array({request.value}) : request.params;
  bool writes_images = false;
  // A page may leave out trailing parameters (the control's output buffers, say): they go in
  // empty, as 0 or "".
  const std::size_t count =
      is_property ? values.size() : std::max(values.size(), member->parameters.size());
  static const Json kMissing;
  for (std::size_t i = 0; i < count; ++i) {
    const Json& value = i < values.size() ? values[i] : kMissing;
    Variant arg;
    std::optional<fs::path> path;
    if (!is_property && i < member->parameters.size()) {
      path = BridgePath(member->parameters[i].name, image_folder);
    }
    if (path) {
      arg = Variant::Text(path->string());
      writes_images = true;
    } else if (!FromJson(value, arg)) {
      Json reply = ErrorReply(id, "type_mismatch", "parameter has no automation value");
      reply["error"]["param"] = i;
      return reply;
    }
    args.push_back(std::move(arg));
  }

  if (writes_images) EmptyFolder(image_folder);
  const control::ControlProperties before = control.properties();
  Variant result;
  const unsigned kind = request.kind == Request::Kind::kPut   ? control::kPropertyPut
                        : request.kind == Request::Kind::kGet ? control::kPropertyGet
                                                              : control::kMethod;
  const control::InvokeOutcome outcome =
      control::Invoke(control, member->dispid, kind, args, &result);
  if (outcome.status != DispatchStatus::kOk) return DispatchError(id, outcome);
  if (request.kind == Request::Kind::kGet) return Json{{"id", id}, {"value", ToJson(result)}};

  Json reply{{"id", id},
             {"result", ToJson(result)},
             {"properties", ChangedProperties(before, control.properties())}};
  AddFailureWords(*member, result, reply);
  if (writes_images) {
    reply["images"] = FolderImages(image_folder);
    EmptyFolder(image_folder);
  }
  return reply;
}

}  // namespace mireq::bridge
