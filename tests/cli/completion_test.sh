#!/usr/bin/env bash
# Drives the bash completion of quorvane-cli as bash-completion does on <Tab>, in a temporary
# folder with a file and a folder in it, and checks that it offers every option the program's
# own help lists.
# Usage: completion_test.sh QUORVANE_CLI COMPLETION_FILE
set -uo pipefail
cli="$(realpath "$1")" completion="$(realpath "$2")"
source /usr/share/bash-completion/bash_completion
source "$completion"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
mkdir pictures pages
touch list.txt links.txt

failures=0
# The offers for a command line, the cursor at its end, sorted, one a line.
complete_line() {
  COMP_LINE="$1"
  COMP_POINT=${#COMP_LINE}
  read -r -a COMP_WORDS <<<"$COMP_LINE"
  [[ "$COMP_LINE" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _quorvane_cli quorvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'
}
expect() {
  local line="$1" want="$2" got
  got="$(complete_line "$line")"
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$line<Tab>' offers '$got', not '$want'"
    failures=$((failures + 1))
  fi
}

expect "quorvane-cli " "download get links"
expect "quorvane-cli d" "download"
expect "quorvane-cli --" "--help --settings --version"
expect "quorvane-cli --settings " "links.txt list.txt pages pictures"
expect "quorvane-cli --settings my.ini d" "download"
expect "quorvane-cli download " "links.txt list.txt pages pictures"
expect "quorvane-cli download li" "links.txt list.txt"
expect "quorvane-cli download --fo" "--folder --formats"
expect "quorvane-cli download --folder " "pages pictures"
expect "quorvane-cli download --folder=pi" "pictures"
expect "quorvane-cli download --timeout " ""
expect "quorvane-cli links --pages " "1 2 3 4 5"
expect "quorvane-cli links " ""
expect "quorvane-cli links -" "--cacert --engine --formats --full-page --help --json --origin --output --pages --save-pages"
expect "quorvane-cli links --engine D" "DuckDuckGo"
expect "quorvane-cli links --save-pages " "pages pictures"
expect "quorvane-cli get --folder " "pages pictures"
expect "quorvane-cli get http://example.org/ " ""
expect "quorvane-cli get -d " "pages pictures"
expect "quorvane-cli links -p " "1 2 3 4 5"
expect "quorvane-cli links -o li" "links.txt list.txt"

# Every option of the program's help is offered, so the completion cannot fall behind it.
options_of() { "$cli" "$@" --help | grep -o -- '--[a-z][a-z-]*' | sort -u | tr '\n' ' ' | sed 's/ $//'; }
for command in links download get; do
  want="$(options_of "$command")"
  [ -n "$want" ] || { echo "FAIL: no options in the help of $command"; failures=$((failures + 1)); }
  for option in $want; do
    got="$(complete_line "quorvane-cli $command $option")"
    [[ " $got " == *" $option "* ]] || {
      echo "FAIL: '$command' has $option in its help, the completion does not offer it"
      failures=$((failures + 1))
    }
  done
done
commands="$("$cli" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 { if (!NF) exit; print $1 }' | sort | tr '\n' ' ' | sed 's/ $//')"
[ -n "$commands" ] || { echo "FAIL: no subcommands in the help"; failures=$((failures + 1)); }
expect "quorvane-cli " "$commands"

[ "$failures" -eq 0 ] || exit 1
echo "completion: all offers as expected"
