#include "origin_data.h"

#include <utility>

#include "core/last_error.h"

namespace mireq::bridge {
namespace {

using control::ControlProperties;

// properties without card data: only what an origin may keep between its calls.
ControlProperties Settings(const ControlProperties& properties) {
  ControlProperties settings;
  settings.psVer = properties.psVer;
  settings.Dll_Version = properties.Dll_Version;
  return settings;
}

bool HasCardData(const ControlProperties& properties) {
  return !(properties == Settings(properties));
}

}  // namespace

Json OriginData::Run(control::CMireq_GetCardInfoCtrl& control, const std::string& origin,
                     const Request& request, const std::filesystem::path& image_folder) {
  const bool get = request.kind == Request::Kind::kGet;
  ControlProperties view;
  std::string last_error;
  {
    std::lock_guard lock(mutex_);
    if (auto it = origins_.find(origin); it != origins_.end()) {
      const Kept& kept = it->second;
      last_error = kept.last_error;
      // A get sees the card data still in its window; a call starts without any, so all it
      // produces comes back with it (a second read of the same card as much as the first).
      if (get && kept.card && clock_.NowMs() < kept.card_until) view = *kept.card;
      view.psVer = kept.settings.psVer;
      view.Dll_Version = kept.settings.Dll_Version;
    }
  }
  control.mutable_properties() = view;
  // The worker runs every call on one thread, whose last error text this is.
  SetLastErrorText(std::move(last_error));
  Json reply = RunRequest(control, request, image_folder);
  ControlProperties after = std::exchange(control.mutable_properties(), ControlProperties());
  last_error = LastErrorText();
  ClearLastErrorText();

  std::lock_guard lock(mutex_);
  if (get) {
    if (auto it = origins_.find(origin); it != origins_.end()) it->second.last_error = last_error;
    return reply;
  }
  Kept& kept = origins_[origin];
  kept.last_error = std::move(last_error);
  kept.settings = Settings(after);
  if (HasCardData(after)) {
    kept.card.reset();
    if (window_ms_ > 0) {
      kept.card = std::move(after);
      kept.card_until = clock_.NowMs() + window_ms_;
    }
  }
  return reply;
}

void OriginData::Purge() {
  const std::int64_t now = clock_.NowMs();
  std::lock_guard lock(mutex_);
  for (auto it = origins_.begin(); it != origins_.end();) {
    Kept& kept = it->second;
    if (kept.card && now >= kept.card_until) kept.card.reset();
    if (!kept.card && kept.settings == ControlProperties() && kept.last_error.empty()) {
      it = origins_.erase(it);
    } else {
      ++it;
    }
  }
}

void OriginData::Forget(std::string_view origin) {
  std::lock_guard lock(mutex_);
  if (auto it = origins_.find(origin); it != origins_.end()) origins_.erase(it);
}

}  // namespace mireq::bridge
