// The zsh and fish completions of quorvane-cli, written from the option table its help is made
// from, so neither can fall behind the options.
#pragma once

#include <CLI/CLI.hpp>
#include <map>
#include <string>
#include <string_view>

namespace quorvane::cli {

// The completion script for shell ("zsh" or "fish") of app: its own options, its subcommands
// with their descriptions, and each subcommand's options with theirs. An option whose value is
// named DIR completes folders, FILE files; choices names the values offered for an option by its
// long name without dashes ("pages": "1 2 3 4 5"). A subcommand's positional named FILE completes
// files. The empty text for any other shell. Never throws but std::bad_alloc.
std::string CompletionScript(const CLI::App& app, std::string_view shell,
                             const std::map<std::string, std::string>& choices);

}  // namespace quorvane::cli
