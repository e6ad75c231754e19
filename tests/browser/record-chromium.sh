#!/usr/bin/env bash
# Records the session log of a running Debian 12 chromium under Xvfb for the Chromium back end's
# tests: a first tab on first.html, a second one (selected) that went from one.html to two.html
# and back. Writes fixtures/chromium/: the newest Default/Sessions/Session_* as Chromium left it
# and expected-url.txt, the page the selected tab shows.
#   bash tests/browser/record-chromium.sh     (needs chromium, Xvfb, xdotool, python3)
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/record-common.sh"

# As root Chromium needs --no-sandbox; the network is closed, so nothing may reach out.
chromium --no-sandbox --disable-background-networking --disable-component-update \
  --disable-sync --no-first-run --password-store=basic "$(page_url first.html)" \
  >"$scratch/chromium.log" 2>&1 &
pids+=($!)
window="$(window_of chromium)"
sleep 5
open_in_new_tab "$window" "$(page_url one.html)"

# Chromium appends its commands a few seconds after each change.
for _ in $(seq 60); do
  grep -q 'GET /two.html' "$scratch/http.log" && break
  sleep 0.5
done
sleep 12
sessions="$HOME/.config/chromium/Default/Sessions"
session="$(ls -t "$sessions"/Session_* 2>/dev/null | head -1)"
[ -n "$session" ] || { echo "record: Chromium wrote no session file" >&2; exit 1; }
[ -L "$HOME/.config/chromium/SingletonLock" ] || { echo "record: no SingletonLock" >&2; exit 1; }

out="$here/fixtures/chromium"
rm -rf "$out"
mkdir -p "$out/home/.config/chromium/Default/Sessions"
cp "$session" "$out/home/.config/chromium/Default/Sessions/"
page_url one.html >"$out/expected-url.txt"
echo "record: $(find "$out" -type f | wc -l) files in $out"
