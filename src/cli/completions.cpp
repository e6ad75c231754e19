/*
 * Writes shell completion scripts as text by walking a CLI11 app's definitions. CompletionScript
 * picks the writer for the shell, and each writer goes through the app's own options first, then
 * its subcommands, then the options and positionals of each subcommand. FishOption and ZshOption
 * append the lines of one option to the script they are handed. Descriptions go through
 * ShortDescription and then the shell's quoting, because they end up inside single quotes in the
 * script. Nothing is kept between calls.
 */
#include "cli/completions.h"

#include <vector>

namespace quorvane::cli {
namespace {

// The first clause of a description, as a completion shows it beside the name: up to the first
// " (", ";", ". " or ": ", at most 80 characters.
std::string ShortDescription(const std::string& description) {
  // A stop that is absent gives npos, the largest size_t, so min leaves end alone. "Write links
  // (one per line); then exit" has stops at 11 and 26 and becomes "Write links".
  size_t end = description.size();
  for (const char* stop : {" (", ";", ". ", ": "}) end = std::min(end, description.find(stop));
  std::string text = description.substr(0, end);
  // A long clause is cut after its last whole word within 80 characters.
  if (text.size() > 80) text = text.substr(0, text.rfind(' ', 80));
  while (!text.empty() && (text.back() == ' ' || text.back() == ',')) text.pop_back();
  return text;
}

// Text inside a shell's single quotes: zsh's and bash's '\'' or fish's \'.
std::string Quoted(const std::string& text, bool fish) {
  std::string quoted;
  for (const char c : text) {
    // "it's" becomes it\'s for fish and it'\''s for zsh, which has to close the quotes, add an
    // escaped quote and open them again.
    if (c == '\'') {
      quoted += fish ? "\\'" : "'\\''";
    } else if (c == '\\' && fish) {
      // Fish reads a backslash as an escape even inside single quotes; zsh takes it literally
      // there, so only fish needs it doubled.
      quoted += "\\\\";
    } else {
      quoted += c;
    }
  }
  return quoted;
}

// A description for zsh's _arguments: no brackets or colons, which end its fields.
std::string ZshText(const std::string& text) {
  std::string plain;
  // Each such character becomes one space, before the quoting, which adds none of them back.
  for (const char c : text) plain += (c == '[' || c == ']' || c == ':') ? ' ' : c;
  return Quoted(plain, false);
}

// Options with at least one long name, which leaves out the positionals. Choices relies on this,
// as it takes the first long name unchecked.
std::vector<const CLI::Option*> NamedOptions(const CLI::App& app) {
  std::vector<const CLI::Option*> named;
  for (const CLI::Option* option :
       app.get_options([](const CLI::Option* option) { return !option->get_lnames().empty(); })) {
    named.push_back(option);
  }
  return named;
}

// A flag takes no value; any other option one.
bool TakesValue(const CLI::Option& option) { return option.get_expected_max() > 0; }

// Looks up the first long name only, so an entry under a second one is not found. One entry serves
// that option name in the app and in its subcommands alike.
std::string Choices(const CLI::Option& option, const std::map<std::string, std::string>& choices) {
  const auto found = choices.find(option.get_lnames().front());
  return found == choices.end() ? std::string() : found->second;
}

// Appends a single line that holds all the option's names. The condition goes between single
// quotes as it stands, so it must hold none itself.
void FishOption(std::string& script, const std::string& condition, const CLI::Option& option,
                const std::map<std::string, std::string>& choices) {
  script += "complete -c quorvane-cli -n '" + condition + "'";
  for (const std::string& name : option.get_snames()) script += " -s " + name;
  for (const std::string& name : option.get_lnames()) script += " -l " + name;
  if (TakesValue(option)) {
    const std::string& value = option.get_option_text();
    const std::string listed = Choices(option, choices);
    if (value == "FILE") {
      // -F brings back the file names that the script's opening -f turns off; -r says a value must
      // follow.
      script += " -r -F";
    } else if (value == "DIR") {
      script += " -x -a '(__fish_complete_directories)'";
    } else if (!listed.empty()) {
      // Fish splits the list at its spaces, so "1 2 3" offers three values. FILE and DIR are
      // tested first and win over a list.
      script += " -x -a '" + Quoted(listed, true) + "'";
    } else {
      script += " -x";
    }
  }
  script += " -d '" + Quoted(ShortDescription(option.get_description()), true) + "'\n";
}

std::string FishScript(const CLI::App& app, const std::map<std::string, std::string>& choices) {
  std::string script = "# fish completion for quorvane-cli, written by quorvane-cli itself.\n";
  script += "complete -c quorvane-cli -f\n";
  std::string names;
  // The empty filter asks CLI11 for the defined subcommands; a call without an argument would give
  // those parsed from the command line.
  for (const CLI::App* command : app.get_subcommands({})) {
    names += (names.empty() ? "" : " ") + command->get_name();
  }
  // With subcommands get and search this reads "not __fish_seen_subcommand_from get search", which
  // holds until one of them has been typed.
  const std::string at_start = "not __fish_seen_subcommand_from " + names;
  for (const CLI::Option* option : NamedOptions(app))
    FishOption(script, at_start, *option, choices);
  for (const CLI::App* command : app.get_subcommands({})) {
    script += "complete -c quorvane-cli -n '" + at_start + "' -a " + command->get_name() + " -d '" +
              Quoted(ShortDescription(command->get_description()), true) + "'\n";
  }
  for (const CLI::App* command : app.get_subcommands({})) {
    const std::string in_command = "__fish_seen_subcommand_from " + command->get_name();
    for (const CLI::Option* option : NamedOptions(*command)) {
      FishOption(script, in_command, *option, choices);
    }
    for (const CLI::Option* positional : command->get_options(
             [](const CLI::Option* option) { return option->get_lnames().empty(); })) {
      // A positional is matched by its own name, while an option is matched by its option text.
      if (positional->get_name() == "FILE") {
        script += "complete -c quorvane-cli -n '" + in_command + "' -F\n";
      }
    }
  }
  return script;
}

void ZshOption(std::string& script, const CLI::Option& option,
               const std::map<std::string, std::string>& choices) {
  std::vector<std::string> names;
  for (const std::string& name : option.get_snames()) names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) names.push_back("--" + name);
  std::string action;
  if (TakesValue(option)) {
    const std::string& value = option.get_option_text();
    const std::string listed = Choices(option, choices);
    // The value part of an _arguments spec is ":message:action": a DIR option gets ":DIR:_files
    // -/", and one with choices "1 2" gets ":N:(1 2)" if its text is N.
    action = ":" + ZshText(value) + ":";
    if (value == "FILE") {
      action += "_files";
    } else if (value == "DIR") {
      action += "_files -/";
    } else if (!listed.empty()) {
      action += "(" + Quoted(listed, false) + ")";
    } else {
      // A lone space as the action shows the message and offers no matches.
      action += " ";
    }
  }
  const std::string text = "[" + ZshText(ShortDescription(option.get_description())) + "]";
  std::string group;
  // The names in parentheses exclude each other: with "(-o --out)" before both specs, typing -o
  // stops --out from being offered. A single name needs no group.
  if (names.size() > 1) {
    group = "(";
    for (const std::string& name : names) group += (group.size() > 1 ? " " : "") + name;
    group += ")";
  }
  for (const std::string& name : names) {
    // One spec per name. The trailing backslash continues the _arguments command, so the caller
    // must append something after the last spec.
    script += "    '" + group + name + text + action + "' \\\n";
  }
}

std::string ZshScript(const CLI::App& app, const std::map<std::string, std::string>& choices) {
  // compinit looks for the #compdef tag on the first line, so nothing may come before it.
  std::string script = "#compdef quorvane-cli\n";
  script += "# zsh completion for quorvane-cli, written by quorvane-cli itself.\n";
  // _arguments -C sets these variables, so they are made local to keep them out of the user's
  // shell.
  script += "_quorvane_cli() {\n  local curcontext=\"$curcontext\" state line\n";
  script += "  typeset -A opt_args\n  _arguments -C \\\n";
  for (const CLI::Option* option : NamedOptions(app)) ZshOption(script, *option, choices);
  // The first word sets the state to command, later ones to argument. The double colon narrows the
  // words to the arguments, so the inner _arguments sees the subcommand as its command name. The
  // last spec has no backslash, which ends the call.
  script += "    '1:subcommand:->command' \\\n    '*::argument:->argument'\n";
  script += "  case $state in\n    command)\n      local -a commands\n      commands=(\n";
  for (const CLI::App* command : app.get_subcommands({})) {
    // _describe splits an entry at its colon, so ZshText must take the colons out of the
    // description.
    script += "        '" + command->get_name() + ":" +
              ZshText(ShortDescription(command->get_description())) + "'\n";
  }
  script += "      )\n      _describe subcommand commands\n      ;;\n    argument)\n";
  script += "      case $line[1] in\n";
  for (const CLI::App* command : app.get_subcommands({})) {
    script += "        " + command->get_name() + ")\n          _arguments \\\n";
    std::string body;
    for (const CLI::Option* option : NamedOptions(*command)) ZshOption(body, *option, choices);
    for (const CLI::Option* positional : command->get_options(
             [](const CLI::Option* option) { return option->get_lnames().empty(); })) {
      body += "    '*:" + ZshText(positional->get_name()) + ":" +
              (positional->get_name() == "FILE" ? "_files" : " ") + "' \\\n";
    }
    // Indented as the case it is in; the last line ends the command.
    size_t at = 0;
    // body must be empty or end in a newline, as the appended specs do. Otherwise find would give
    // npos, end + 1 would wrap to 0 and the loop would start over without end.
    while (at < body.size()) {
      const size_t end = body.find('\n', at);
      script += "      " + body.substr(at, end - at + 1);
      at = end + 1;
    }
    // Completes the command left open by the last backslash, even when body is empty.
    script += "            && return\n          ;;\n";
  }
  // The closing call makes the first completion work too, when zsh loads the file and runs its
  // body.
  script += "      esac\n      ;;\n  esac\n}\n_quorvane_cli \"$@\"\n";
  return script;
}

}  // namespace

std::string CompletionScript(const CLI::App& app, std::string_view shell,
                             const std::map<std::string, std::string>& choices) {
  if (shell == "fish") return FishScript(app, choices);
  if (shell == "zsh") return ZshScript(app, choices);
  return {};
}

}  // namespace quorvane::cli
