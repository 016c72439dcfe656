// The bridge's request checks: the Host header, the Origin allow-list (one origin and the list
// file) and the JSON request parser, with property reads and writes run on a control (calls of
// methods would need a reader and are left out). Every answer must serialise as JSON.
// Input: selector, port (2), then the text.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "calls.h"
#include "fuzz/fuzz_input.h"
#include "security.h"

namespace {

namespace bridge = mireq::bridge;

bool IsLower(std::string_view text) {
  for (const char c : text) {
    if (c >= 'A' && c <= 'Z') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mireq::fuzz::Input in(data, size);
  const std::uint8_t selector = in.Byte();
  const std::uint16_t port = in.U16();
  const auto rest = in.Rest();
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());

  switch (selector % 3) {
    case 0: {
      if (bridge::HostAllowed(text, port)) {
        MIREQ_FUZZ_CHECK(text.ends_with(":" + std::to_string(port)));
      }
      const auto origin = bridge::NormalizeOrigin(text);
      bridge::OriginAllowList list;
      MIREQ_FUZZ_CHECK(list.Add(text) == origin.has_value());
      if (origin) {
        MIREQ_FUZZ_CHECK(IsLower(*origin) && origin->size() == text.size());
        MIREQ_FUZZ_CHECK(bridge::NormalizeOrigin(*origin) == origin);
        MIREQ_FUZZ_CHECK(list.Allows(*origin));
        MIREQ_FUZZ_CHECK(*origin != "null");
      } else {
        MIREQ_FUZZ_CHECK(list.empty());
      }
      break;
    }
    case 1: {
      bridge::OriginAllowList list;
      const std::string bad = list.AddFromText(text);
      // All or nothing: a bad line leaves the list empty.
      if (!bad.empty()) MIREQ_FUZZ_CHECK(list.empty());
      break;
    }
    default: {
      bridge::Json error;
      const auto request = bridge::ParseRequest(text, &error);
      if (!request) {
        MIREQ_FUZZ_CHECK(error.contains("error"));
        (void)error.dump();
        break;
      }
      if (request->kind == bridge::Request::Kind::kCall) break;
      static mireq::control::CMireq_GetCardInfoCtrl control;
      const bridge::Json reply =
          bridge::RunRequest(control, *request, std::filesystem::temp_directory_path());
      // Texts come back as UTF-8 whatever was stored: dump() throws on anything else.
      (void)reply.dump();
      break;
    }
  }
  return 0;
}
