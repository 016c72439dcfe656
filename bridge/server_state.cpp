#include "server_state.h"

namespace mireq::bridge::network {
namespace {

ConnectionTable::Limits TableLimits(const ServerOptions& options) {
  ConnectionTable::Limits limits;
  limits.max_connections = options.max_connections;
  limits.request_ms = options.request_deadline.count();
  limits.idle_ms = options.idle.count();
  limits.paired_idle_ms = options.paired_idle.count();
  return limits;
}

}  // namespace

Shared::Shared(ServerOptions server_options)
    : options(std::move(server_options)),
      clock(options.clock != nullptr ? *options.clock : platform::SystemClock()),
      table(TableLimits(options)),
      origin_data(clock, options.data_window) {}

std::optional<Json> RefusedByOperator(const ServerOptions& options, const Request& request) {
  // The about box always, the version query when it fails: a window on the bridge's desktop
  // that waits for a click would hold the reader for every page.
  if (request.kind == Request::Kind::kCall &&
      (request.name == "AboutBox" || request.name == "c_GetFwVersion")) {
    return ErrorReply(request.id, "forbidden_member",
                      "this member opens windows on the bridge's desktop");
  }
  if (request.name == "c_Mireq_UsePcscReader" && !options.pages_choose_pcsc_reader) {
    return ErrorReply(request.id, "forbidden_member",
                      "the bridge's operator chooses the PC/SC reader "
                      "(mireq-bridge --let-pages-choose-pcsc-reader)");
  }
  return std::nullopt;
}

Json BusyReply(const Json& id, std::size_t limit) {
  return ErrorReply(id, "busy",
                    "the reader is busy: " + std::to_string(limit) + " calls are waiting already");
}

Json PairReply(const Json& id, PairOutcome outcome, const std::string& token) {
  if (outcome == PairOutcome::kApproved) return Json{{"id", id}, {"token", token}};
  return ErrorReply(id, PairOutcomeName(outcome),
                    outcome == PairOutcome::kDenied    ? "the user refused this origin"
                    : outcome == PairOutcome::kTooMany ? "too many pairing requests are waiting"
                                                       : "no approval in time");
}

}  // namespace mireq::bridge::network
