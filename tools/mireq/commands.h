// Subcommands are registered by family; each family calls only the exports of its family.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <map>
#include <string>

#include "output.h"
#include "session.h"

namespace mireq::cli {

// A command's body: runs after a successful parse (and, when it needs the reader, after the
// connection) and returns the exit status, normally Output::Finish's.
using Runner = std::function<int(Session&, Output&)>;

// A check of a command's arguments that needs the global options too (the port decides some
// limits); returns why they are refused, or nothing. Runs after the parse, before the reader is
// reached.
using Precheck = std::function<std::string(const GlobalOptions&)>;

// What a command needs before it runs.
enum class Needs { kNothing, kReader, kSimulator };

class Registry {
 public:
  explicit Registry(CLI::App& app, GlobalOptions& options) : app_(app), options_(options) {}

  CLI::App& app() { return app_; }
  GlobalOptions& options() { return options_; }

  // A group of subcommands ("id", "ic", ...) that needs one of them.
  CLI::App* Group(CLI::App* parent, const std::string& name, const std::string& description);

  // A command; `name` is shown in messages ("id read"). kReader: the tool connects before
  // running it; kSimulator: always against the simulator, and the command connects itself.
  // `sim_args` go to the simulator for this command (e.g. another card in a slot).
  CLI::App* Command(CLI::App* parent, const std::string& name, const std::string& description,
                    Needs needs, Runner run, std::vector<std::string> sim_args = {});

  // A check that runs for `command` before anything reaches the reader.
  void AddPrecheck(CLI::App* command, Precheck check) { prechecks_[command] = std::move(check); }

  // What the parse chose.
  bool chosen() const { return static_cast<bool>(run_); }
  const std::string& chosen_name() const { return chosen_name_; }
  Needs chosen_needs() const { return needs_; }
  int RunChosen(Session& session, Output& output) { return run_(session, output); }
  // Why the chosen command's arguments are refused, or nothing.
  std::string PrecheckChosen() const {
    const auto found = prechecks_.find(chosen_command_);
    return found == prechecks_.end() ? std::string() : found->second(options_);
  }

 private:
  CLI::App& app_;
  GlobalOptions& options_;
  Runner run_;
  std::string chosen_name_;
  Needs needs_ = Needs::kNothing;
  const CLI::App* chosen_command_ = nullptr;
  std::map<const CLI::App*, Precheck> prechecks_;
};

void RegisterDeviceCommands(Registry& registry);
void RegisterDemoCommand(Registry& registry);
void RegisterIdCommands(Registry& registry);
void RegisterIcCommands(Registry& registry);
void RegisterM1EtcCommands(Registry& registry);
void RegisterPbocCommands(Registry& registry);
void RegisterMagCommands(Registry& registry);
void RegisterRecordCardCommands(Registry& registry);
void RegisterPcscCommands(Registry& registry);
void RegisterDoctorCommand(Registry& registry);
void RegisterWatchCommand(Registry& registry);

// CardType of ICCardPowerOn for a slot name (contact, contactless, second, auto) on `port`.
int SlotNumber(const std::string& name, int port);

// Checks for option values, so bad input stops before anything reaches the reader.
CLI::Validator HexBytes(std::size_t min_bytes, std::size_t max_bytes);

}  // namespace mireq::cli
