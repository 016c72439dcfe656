// Shell completion generated from the tool's own command table, so it never falls behind it.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace mireq::cli {

// A bash completion script for `app` (commands, subcommands and the options of each).
std::string BashCompletion(const CLI::App& app);

}  // namespace mireq::cli
