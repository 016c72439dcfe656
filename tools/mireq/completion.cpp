/*
 * Walks the command tree depth first into a table of paths and their words, then writes that table
 * as a bash associative array with a function that follows the typed words to a known path and
 * offers its words.
 */
#include "completion.h"

#include <utility>
#include <vector>

namespace mireq::cli {
namespace {

std::string Words(const CLI::App& command) {
  std::string words;
  // With an empty filter CLI11 returns the registered subcommands; without an argument it would
  // return only those the parse met. An empty group name marks a hidden one.
  for (const CLI::App* sub : command.get_subcommands({})) {
    if (!sub->get_group().empty()) words += sub->get_name() + " ";
  }
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_group().empty()) continue;  // hidden
    for (const std::string& name : option->get_lnames()) words += "--" + name + " ";
  }
  if (!words.empty()) words.pop_back();
  return words;
}

// Every command's path ("mireq", "mireq id", "mireq id read", ...) with the words that may
// follow it.
void Collect(const CLI::App& command, const std::string& path,
             std::vector<std::pair<std::string, std::string>>& table) {
  table.emplace_back(path, Words(command));
  for (const CLI::App* sub : command.get_subcommands({})) {
    if (sub->get_group().empty()) continue;
    Collect(*sub, path + " " + sub->get_name(), table);
  }
}

}  // namespace

std::string BashCompletion(const CLI::App& app) {
  std::vector<std::pair<std::string, std::string>> table;
  Collect(app, "mireq", table);
  std::string script =
      "# bash completion for mireq, made by `mireq --bash-completion` from its command table\n"
      "declare -A _mireq_words=(\n";
  for (const auto& [path, words] : table) {
    script += "  [\"" + path + "\"]=\"" + words + "\"\n";
  }
  // The loop skips options and words that extend no known path: "mireq id --x 5 read" still
  // resolves to "mireq id read".
  script +=
      ")\n"
      "_mireq() {\n"
      "  local path=mireq word i\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    word=${COMP_WORDS[i]}\n"
      "    [[ $word == -* ]] && continue\n"
      "    local next=\"$path $word\"\n"
      "    [[ -n ${_mireq_words[$next]+set} ]] && path=$next\n"
      "  done\n"
      "  COMPREPLY=($(compgen -W \"${_mireq_words[$path]}\" -- \"${COMP_WORDS[COMP_CWORD]}\"))\n"
      "}\n"
      "complete -F _mireq mireq\n";
  return script;
}

}  // namespace mireq::cli
