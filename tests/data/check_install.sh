#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop reads there: the
# executable, the icon in every rendered size, the desktop entry and the AppStream metainfo,
# each with the validator desktops use; and what a shell user reads: the manual pages rendered
# by man without a warning, the completion, the licence.
# Usage: check_install.sh CMAKE BUILD_DIR APP_ID VERSION SIZE...
set -euo pipefail
cmake="$1" build="$2" id="$3" version="$4"
shift 4

prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
share="$prefix/share"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A PNG's width and height are big-endian words at bytes 16 and 20.
png_size() {
  od -An -tu1 -j16 -N8 "$1" |
    awk '{ printf "%dx%d\n", $1 * 16777216 + $2 * 65536 + $3 * 256 + $4,
                             $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}

[ -x "$prefix/bin/quorvane" ] || fail "bin/quorvane is missing"
for size in "$@"; do
  png="$share/icons/hicolor/${size}x${size}/apps/$id.png"
  if [ ! -f "$png" ]; then
    fail "the ${size}x${size} icon is missing"
  elif [ "$(png_size "$png")" != "${size}x${size}" ]; then
    fail "the ${size}x${size} icon is $(png_size "$png")"
  fi
done
[ -f "$share/icons/hicolor/scalable/apps/$id.svg" ] || fail "the scalable icon is missing"

desktop="$share/applications/$id.desktop"
if desktop-file-validate "$desktop"; then
  # The entry starts an installed program and shows the installed icon.
  exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
  [ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
  grep -qx "Icon=$id" "$desktop" || fail "the desktop entry does not name the icon $id"
else
  fail "desktop-file-validate rejects $desktop"
fi

metainfo="$share/metainfo/$id.metainfo.xml"
if appstreamcli validate --no-net --explain "$metainfo"; then
  grep -q "<release version=\"$version\"" "$metainfo" ||
    fail "the metainfo's release is not the program's version $version"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
  binary="$(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo")"
  [ -x "$prefix/bin/$binary" ] || fail "the metainfo provides '$binary', which is not installed"
else
  fail "appstreamcli rejects $metainfo"
fi

grep -q "<project_license>MIT</project_license>" "$metainfo" ||
  fail "the metainfo names no MIT project licence"

# Each manual page renders without a warning and carries the program's own help: every option
# the program lists is on its page.
for program in quorvane quorvane-cli; do
  page="$share/man/man1/$program.1.gz"
  if [ ! -f "$page" ]; then
    fail "the manual page $program(1) is missing"
    continue
  fi
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man warns on $program(1): $warnings"
  text="$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null | sed 's/.\x08//g')"  # no overstrike
  commands=("")
  [ "$program" = quorvane-cli ] && commands+=(links download get)
  for command in "${commands[@]}"; do
    for option in $("$prefix/bin/$program" $command --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
      grep -q -- "$option" <<<"$text" || fail "$program(1) does not show $program $command $option"
    done
  done
done

[ -f "$share/bash-completion/completions/quorvane-cli" ] || fail "the bash completion is missing"
[ -f "$share/zsh/vendor-completions/_quorvane-cli" ] || fail "the zsh completion is missing"
[ -f "$share/fish/vendor_completions.d/quorvane-cli.fish" ] || fail "the fish completion is missing"
copyright="$share/doc/quorvane/copyright"
grep -q "^License: Expat" "$copyright" 2>/dev/null || fail "no Expat licence in $copyright"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "install check: $(find "$prefix" -type f | wc -l) files installed and valid"
