#!/usr/bin/env bash
# Records the session of a running Debian 12 firefox-esr under Xvfb for the Firefox back end's
# tests: a first tab on first.html, a second one (selected) that went from one.html to two.html
# and back. Writes fixtures/firefox/: the profile root as Firefox left it (profiles.ini, the
# profile's .parentlock and sessionstore-backups/recovery.jsonlz4, nothing else) and
# expected-url.txt, the page the selected tab shows.
#   bash tests/browser/record-firefox.sh      (needs firefox-esr, Xvfb, xdotool, python3)
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/record-common.sh"

firefox-esr --new-instance "$(page_url first.html)" >"$scratch/firefox.log" 2>&1 &
pids+=($!)
window="$(window_of firefox)"
sleep 5
open_in_new_tab "$window" "$(page_url one.html)"

# one.html -> two.html -> back takes about 4 s; Firefox writes its session every 15 s or so.
# Wait for the way back, then for a session written after it.
root="$HOME/.config/mozilla/firefox"
for _ in $(seq 60); do
  grep -q 'GET /two.html' "$scratch/http.log" && break
  sleep 0.5
done
back_done=$(($(date +%s) + 3))
recovery=""
for _ in $(seq 90); do
  sleep 1
  recovery="$(find "$root" -path '*/sessionstore-backups/recovery.jsonlz4' 2>/dev/null | head -1)"
  [ -n "$recovery" ] && [ "$(stat -c %Y "$recovery")" -gt "$back_done" ] && break
  recovery=""
done
[ -n "$recovery" ] || { echo "record: Firefox wrote no recovery.jsonlz4" >&2; exit 1; }
profile="$(dirname "$(dirname "$recovery")")"
[ -e "$profile/.parentlock" ] || { echo "record: no .parentlock" >&2; exit 1; }

out="$here/fixtures/firefox"
rm -rf "$out"
profile_out="$out/home/.config/mozilla/firefox/$(basename "$profile")"
mkdir -p "$profile_out/sessionstore-backups"
cp "$root/profiles.ini" "$out/home/.config/mozilla/firefox/"
cp "$profile/.parentlock" "$profile_out/"
cp "$recovery" "$profile_out/sessionstore-backups/"
page_url one.html >"$out/expected-url.txt"
echo "record: $(find "$out" -type f | wc -l) files in $out"
