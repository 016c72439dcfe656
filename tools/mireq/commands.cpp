/*
 * Builds the CLI11 command tree and remembers what the parse picked. A command's callback only
 * stores its body, name, needs and simulator arguments in the registry, so the body runs later
 * through RunChosen, once the caller has prepared what it needs.
 */
#include "commands.h"

#include "text.h"

namespace mireq::cli {

CLI::App* Registry::Group(CLI::App* parent, const std::string& name,
                          const std::string& description) {
  CLI::App* group = parent->add_subcommand(name, description);
  group->require_subcommand(1);
  return group;
}

CLI::App* Registry::Command(CLI::App* parent, const std::string& name,
                            const std::string& description, Needs needs, Runner run,
                            std::vector<std::string> sim_args) {
  // "id read" gives "read"; a name without a space makes rfind return npos, and npos + 1 wraps to
  // 0, so "demo" stays whole.
  const std::string word = name.substr(name.rfind(' ') + 1);
  CLI::App* command = parent->add_subcommand(word, description);
  command->callback(
      [this, command, name, needs, run = std::move(run), sim_args = std::move(sim_args)] {
        chosen_command_ = command;
        chosen_name_ = name;
        options_.sim_args = sim_args;
        needs_ = needs;
        run_ = run;
      });
  return command;
}

CLI::Validator HexBytes(std::size_t min_bytes, std::size_t max_bytes) {
  return CLI::Validator(
      [min_bytes, max_bytes](std::string& value) -> std::string {
        // CLI11 takes an empty result as accepted and a non-empty one as the error text.
        const auto bytes = ParseHex(value);
        if (!bytes) return "not hex bytes (pairs of 0-9 A-F): " + value;
        if (bytes->size() < min_bytes || bytes->size() > max_bytes) {
          return "needs " +
                 (min_bytes == max_bytes
                      ? std::to_string(min_bytes)
                      : std::to_string(min_bytes) + " to " + std::to_string(max_bytes)) +
                 " bytes, got " + std::to_string(bytes->size()) + ": " + value;
        }
        return {};
      },
      "HEX");
}

}  // namespace mireq::cli
