// mireq: the card reader from the command line, through the module's public C API.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <iostream>
#include <string_view>

#include "Mireq_GetCardInfo.h"
#include "commands.h"
#include "completion.h"
#include "locale_output.h"
#include "session.h"
#include "text.h"

namespace {

// Has to stay equal to the status UsageError returns, as main uses both for the same kind of
// failure. Output::Finish uses 0 and 1.
constexpr int kUsageError = 2;

std::string VersionText() {
  char module[64] = {};
  std::string text = "mireq " MIREQ_TOOL_VERSION;
  // If the module does not give its version, the text holds the tool's version alone.
  if (GetDllVersion(module) == 0) text += " (module " + mireq::cli::GbkToUtf8(module, 64) + ")";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mireq::cli;
  GlobalOptions options;
  CLI::App app{
      "Reads ID cards, bank IC cards, stripes, M1, ETC, social-security and health\n"
      "cards with the multi-function card reader."};
  app.name("mireq");
  app.require_subcommand(1);
  app.set_version_flag("--version", VersionText());
  app.fallthrough();

  app.add_option("--port", options.port,
                 "reader port: 1-1000 COM n, 1001-2000 ID-reader library, 2001+ USB-HID "
                 "(default 2001; 1 with --sim)")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            int port = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), port);
            if (error != std::errc() || end != value.data() + value.size() || port < 1 ||
                port > 65535) {
              return "port must be a number from 1 to 65535: " + value;
            }
            return {};
          },
          "PORT"));
  app.add_option("--baud", options.baud, "line speed of a COM port")
      ->check(CLI::IsMember({1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}))
      ->capture_default_str();
  app.add_option("--ext", options.ext, "extension port of the reader, A-k; 0 for the reader itself")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            if (value.size() == 1 && (value[0] == '0' || (value[0] >= 'A' && value[0] <= 'k'))) {
              return {};
            }
            return "extension port must be one character A to k, or 0";
          },
          "C"))
      ->capture_default_str();
  app.add_option("--selector", options.selector,
                 "IC card command set on a COM port: 2 nibble frames, 26 or 28 hex frames")
      ->check(CLI::IsMember({2, 26, 28}));
  app.add_option("--timeout", options.timeout, "seconds to wait for a card or a swipe")
      ->check(CLI::Range(1, 255))
      ->capture_default_str();
  app.add_option("--sim", options.sim_fixture,
                 "run against the built-in reader simulator (optionally with FIXTURE cards)")
      ->expected(0, 1)
      ->type_name("[FIXTURE]");
  app.add_option("--pcsc", options.pcsc,
                 "send the IC card commands (ic, pboc, ssc, health, etc, m1) to standard PC/SC\n"
                 "readers: a reader name (see 'mireq readers'), * for the first with a card, or\n"
                 "contact=NAME;contactless=NAME; the multi-function reader is then not reached\n"
                 "unless --port or --sim is given")
      ->type_name("SETTING");
  app.add_flag("--json", options.json,
               "machine-readable output: one JSON object, snake_case keys, counts as numbers");
  app.add_flag("-q,--quiet", options.quiet, "no spinner and no hints, only the results");
  app.add_flag("--trace", options.trace,
               "show every frame exchanged with the reader (MIREQ_DEBUG)");

  Registry registry(app, options);
  RegisterDeviceCommands(registry);
  RegisterIdCommands(registry);
  RegisterIcCommands(registry);
  RegisterM1EtcCommands(registry);
  RegisterPbocCommands(registry);
  RegisterMagCommands(registry);
  RegisterRecordCardCommands(registry);
  RegisterPcscCommands(registry);
  RegisterDoctorCommand(registry);
  RegisterWatchCommand(registry);
  RegisterDemoCommand(registry);

  // For the package build: the completion script, from the table registered above.
  if (argc == 2 && std::string_view(argv[1]) == "--bash-completion") {
    std::cout << BashCompletion(app);
    return 0;
  }
  if (argc == 1) {
    std::cerr << app.help() << "\nmireq: a subcommand is required\n";
    return kUsageError;
  }
  // Usage errors come as JSON too when --json was asked for, even if the parse failed.
  bool json_asked = false;
  for (int i = 1; i < argc; ++i) json_asked = json_asked || std::string_view(argv[i]) == "--json";
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // An unknown command word would otherwise be reported only as a missing subcommand.
    std::string message = e.what();
    if (const auto extra = app.remaining(); !extra.empty() && !registry.chosen()) {
      message = "unknown command or argument: " + extra.front();
    }
    if (json_asked) return UsageError(registry.chosen_name(), message, true);
    if (message != e.what()) std::cerr << "mireq: " << message << "\n";
    app.exit(e);
    return kUsageError;
  }
  options.sim = app.count("--sim") > 0;
  if (options.sim && options.port && (*options.port < 1 || *options.port > 1000)) {
    return UsageError({}, "--sim serves COM ports (--port 1 to 1000)", options.json);
  }
  if (!registry.chosen()) {
    if (options.json) return UsageError({}, "a subcommand is required", true);
    std::cerr << app.help();
    return kUsageError;
  }
  if (const std::string why = registry.PrecheckChosen(); !why.empty()) {
    return UsageError(registry.chosen_name(), why, options.json);
  }
  if (options.sim && !options.sim_fixture.empty() && !SimulatorCardExists(options.sim_fixture)) {
    return UsageError({},
                      "--sim: no ID card fixture " + options.sim_fixture +
                          " (a .card file, or resident_id, foreign_id)",
                      options.json);
  }

  if (registry.chosen_needs() == Needs::kSimulator) options.sim = true;
  PrepareProcess(options);
  const LocaleOutput locale_output(std::cout, options.json);
  Output output(registry.chosen_name(), options.json);
  output.set_quiet(options.quiet);
  if (options.pcsc && Mireq_UsePcscReader(options.pcsc->c_str()) != 0) {
    return UsageError(registry.chosen_name(),
                      "--pcsc: not a reader setting: " + *options.pcsc +
                          " (NAME, *, or contact=NAME;contactless=NAME;second-contact=NAME)",
                      options.json);
  }
  Session session(options);
  // With PC/SC readers only, there is no multi-function reader to connect to.
  const bool pcsc_only = options.pcsc && !options.port && !options.sim;
  if (registry.chosen_needs() == Needs::kReader && !pcsc_only) {
    std::string call;
    if (const int connected = session.Connect(&call); connected != 0) {
      return output.Finish(connected, call);
    }
  }
  return registry.RunChosen(session, output);
}
