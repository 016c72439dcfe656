// mireq demo: the built-in simulator, every card kind end to end, each call and its result.
#include <chrono>
#include <cstdio>
#include <iostream>

#include "Mireq_GetCardInfo.h"
#include "commands.h"
#include "result_text.h"
#include "text.h"

namespace mireq::cli {
namespace {

// Prints each step as it runs (text) or gathers them into one JSON array.
class DemoLog {
 public:
  explicit DemoLog(Output& output) : output_(output) {}

  void Section(const std::string& title) {
    if (!output_.json()) std::cout << "\n== " << title << "\n";
  }

  // One call with its result and what it returned; false when it failed.
  bool Step(const std::string& call, int code, Json returned = Json::object()) {
    if (code != 0) ++failures_;
    if (output_.json()) {
      Json step = {{"call", call}, {"code", code}, {"message", DescribeResult(code).message}};
      if (!returned.empty()) step["returned"] = std::move(returned);
      steps_.push_back(std::move(step));
      return code == 0;
    }
    std::string line = call;
    line.resize(std::max<std::size_t>(line.size() + 1, 34), ' ');
    std::cout << line << "-> " << FormatResult(code) << "\n";
    if (!returned.empty()) PrintAligned(returned, 4);
    std::cout.flush();
    return code == 0;
  }

  int Finish() {
    output_.Field("steps", steps_);
    output_.Field("failures", failures_);
    if (!output_.json()) {
      std::cout << "\n"
                << (failures_ == 0 ? "Every step succeeded."
                                   : std::to_string(failures_) + " step(s) failed.")
                << "\n";
    }
    // Text mode has shown everything already; --json prints the gathered object.
    if (output_.json()) return output_.Finish(failures_ == 0 ? 0 : -59, "demo");
    return failures_ == 0 ? 0 : 1;
  }

 private:
  Output& output_;
  Json steps_ = Json::array();
  int failures_ = 0;
};

int RunDemo(Session& session, Output& output) {
  DemoLog log(output);
  log.Section("Connection");
  std::string call;
  const auto start = std::chrono::steady_clock::now();
  const int connected = session.Connect(&call);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  const std::string com = "COM" + std::to_string(session.port());
  if (!log.Step("Dev_Connect(" + std::to_string(session.port()) + ", '" + session.options().ext +
                    "', " + std::to_string(session.options().baud) + ")",
                connected,
                connected == 0 ? Json{{"simulator", session.simulator().path()},
                                      {"reached as",
                                       com + " (MIREQ_COM" + std::to_string(session.port()) + ")"},
                                      {"took", std::to_string(ms) + " ms"}}
                               : Json::object())) {
    return log.Finish();
  }

  char version[64] = {};
  const int got_version = GetDllVersion(version);
  log.Step(
      "GetDllVersion", got_version,
      got_version == 0 ? Json{{"version", GbkToUtf8(version, sizeof version)}} : Json::object());
  return log.Finish();
}

}  // namespace

void RegisterDemoCommand(Registry& registry) {
  registry.Command(&registry.app(), "demo",
                   "Start the built-in reader simulator and run every card kind end to end,\n"
                   "printing what each call returned (ID card images go to ./out/).",
                   Needs::kSimulator, RunDemo);
}

}  // namespace mireq::cli
