# Shared by the recording scripts: a scratch folder, a page server on 127.0.0.1 and an Xvfb
# display, all picked by binding and all ended on exit. Source it; it sets $scratch, $port and
# $DISPLAY, and defines `page_url NAME` and `window_of CLASS`.
# The browsers are installed for recording only (apt-get install firefox-esr chromium); they are
# no dependency of Quorvane and its tests never start one.
set -euo pipefail

scratch="$(mktemp -d /tmp/quorvane-record-XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  sleep 1
  rm -rf "$scratch"
}
trap cleanup EXIT

# The pages: one.html goes on to two.html once, two.html goes back once, so the tab that shows
# one.html ends with a forward entry it came back from.
mkdir -p "$scratch/site" "$scratch/home"
cat >"$scratch/site/first.html" <<'HTML'
<!doctype html><title>first</title><p>first</p>
HTML
cat >"$scratch/site/one.html" <<'HTML'
<!doctype html><title>one</title><script>
if (!sessionStorage.getItem('went')) {
  sessionStorage.setItem('went', '1');
  setTimeout(() => { location.href = 'two.html'; }, 1500);
}
</script><p>one</p>
HTML
cat >"$scratch/site/two.html" <<'HTML'
<!doctype html><title>two</title><script>
if (!sessionStorage.getItem('back')) {
  sessionStorage.setItem('back', '1');
  setTimeout(() => { history.back(); }, 1500);
}
</script><p>two</p>
HTML

(cd "$scratch/site" && exec python3 -u -m http.server 0 --bind 127.0.0.1 >"$scratch/http.log" 2>&1) &
pids+=($!)
port=""
for _ in $(seq 50); do
  port="$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$scratch/http.log" | head -1)"
  [ -n "$port" ] && break
  sleep 0.2
done
[ -n "$port" ] || { echo "record: the page server did not start" >&2; exit 1; }

Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$scratch/display" 2>"$scratch/xvfb.log" &
pids+=($!)
for _ in $(seq 50); do
  [ -s "$scratch/display" ] && break
  sleep 0.2
done
[ -s "$scratch/display" ] || { echo "record: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$scratch/display")"
export HOME="$scratch/home"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME

page_url() { echo "http://127.0.0.1:$port/$1"; }

# The first visible window of a browser, waiting up to 60 s for it.
window_of() {
  local id=""
  for _ in $(seq 120); do
    id="$(xdotool search --onlyvisible --class "$1" 2>/dev/null | head -1 || true)"
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.5
  done
  echo "record: no $1 window" >&2
  exit 1
}

# Opens a new tab in the window and loads the address there, as a user would by keyboard.
open_in_new_tab() {
  local window="$1" address="$2"
  xdotool windowfocus --sync "$window"
  xdotool key --window "$window" ctrl+t
  sleep 1
  xdotool key --window "$window" ctrl+l
  sleep 0.5
  xdotool type --window "$window" --delay 30 "$address"
  sleep 0.3
  xdotool key --window "$window" Return
}
