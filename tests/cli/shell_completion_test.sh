#!/usr/bin/env bash
# Loads the zsh and fish completions of quorvane-cli in those shells and checks that each offers
# the subcommands and every long option of each subcommand's help.
# Usage: shell_completion_test.sh QUORVANE_CLI ZSH_COMPLETION FISH_COMPLETION ZSH_DRIVER
set -uo pipefail
cli="$(realpath "$1")" zsh_file="$(realpath "$2")" fish_file="$(realpath "$3")"
driver="$(realpath "$4")"
for shell in zsh fish; do
  command -v "$shell" >/dev/null || { echo "FAIL: no $shell (scripts/setup --test)"; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$zsh_file" "$work/_quorvane-cli"

failures=0
# The offers of a shell for a command line, sorted, one a word.
offers() {
  local shell="$1" line="$2"
  if [ "$shell" = fish ]; then
    fish --no-config -c "source '$fish_file'; complete -C '$line'" | cut -f1
  else
    rm -f "$work/out"
    timeout 30 zsh -f "$driver" "$work" "$work/out" "$line" >/dev/null 2>&1
    grep -v '^__done__$' "$work/out" 2>/dev/null
  fi | sed '/^$/d' | sort -u | tr '\n' ' ' | sed 's/ $//'
}
commands="$("$cli" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 { if (!NF) exit; print $1 }' | sort | tr '\n' ' ' | sed 's/ $//')"
[ -n "$commands" ] || { echo "FAIL: no subcommands in the help"; exit 1; }
for shell in zsh fish; do
  got="$(offers "$shell" "quorvane-cli ")"
  [ "$got" = "$commands" ] || {
    echo "FAIL: $shell offers '$got' for 'quorvane-cli ', not '$commands'"
    failures=$((failures + 1))
  }
  for command in $commands; do
    got=" $(offers "$shell" "quorvane-cli $command --") "
    for option in $("$cli" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
      [[ "$got" == *" $option "* ]] || {
        echo "FAIL: $shell does not offer $option after 'quorvane-cli $command'"
        failures=$((failures + 1))
      }
    done
  done
  got="$(offers "$shell" "quorvane-cli links -p ")"
  [ "$got" = "1 2 3 4 5" ] || {
    echo "FAIL: $shell offers '$got' for --pages"
    failures=$((failures + 1))
  }
done
[ "$failures" -eq 0 ] || exit 1
echo "zsh and fish completions: all offers as expected"
