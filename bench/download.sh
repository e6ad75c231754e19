#!/usr/bin/env bash
# Download benchmark. nginx (started here on 127.0.0.1, stopped at the end) serves three sets:
# 100 files of 200 KB, 20 of 5 MB and 500 of 20 KB. Each set is downloaded by Quorvane's batch
# (through the real window, offscreen, timed from the click to the last report), by
# quorvane-cli download (the whole process), by curl --parallel --parallel-max N and by wget -i;
# every file is checked byte for byte. Prints the
# median wall time, the peak resident memory of the process and the ratio to the best tool.
#   RUNS=N          runs of each tool on each set (default 5)
#   PARALLEL_MAX=N  curl's --parallel-max (default 50, curl's own default)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${RUNS:-5}"
parallel_max="${PARALLEL_MAX:-50}"

"$root/scripts/setup"
build_log="$(mktemp)"
if ! { cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release \
  -DQUORVANE_BUILD_BENCH=ON -DQUORVANE_BUILD_TESTS=OFF &&
  cmake --build "$root/build/bench" -j2 --target download_batch_bench quorvane-cli; } >"$build_log" 2>&1; then
  cat "$build_log" >&2
  exit 1
fi
rm -f "$build_log"
batch="$root/build/bench/bench/download_batch_bench"
cli="$root/build/bench/src/app/quorvane-cli"

work="$(mktemp -d /tmp/quorvane-download-bench-XXXXXX)"
chmod 755 "$work"  # nginx's workers run as another user
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill -QUIT "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- the sets ---
make_set() {  # name count size_kb
  mkdir -p "$work/www/$1"
  for i in $(seq -w 0 $(($2 - 1))); do
    head -c "$(($3 * 1024))" /dev/urandom >"$work/www/$1/img$i.jpg"
  done
}
sets=("s200k:100:200" "s5m:20:5120" "s20k:500:20")
for s in "${sets[@]}"; do IFS=: read -r name count size <<<"$s"; make_set "$name" "$count" "$size"; done

# --- nginx on 127.0.0.1, in the foreground of a background job ---
# A port nothing answers on.
while :; do
  port=$((20000 + RANDOM % 30000))
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
done
mkdir -p "$work/nginx/tmp"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  server {
    listen 127.0.0.1:$port backlog=4096;
    root $work/www;
  }
}
CONF
nginx -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
ready=""
for _ in $(seq 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$port/s20k/img000.jpg" && { ready=1; break; }
  sleep 0.05
done
[ -n "$ready" ] || { echo "nginx does not serve the sets" >&2; cat "$work/nginx/error.log" >&2; exit 1; }
base="http://127.0.0.1:$port"

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Checks that the folder holds every file of the set under the names the tool gives them.
verify() {  # set folder naming(plain|numbered)
  local set="$1" folder="$2" naming="$3" i=0 got=0
  for source in "$work/www/$set"/*.jpg; do
    local name
    name="$(basename "$source")"
    [ "$naming" = numbered ] && name="${i}_$name"
    cmp -s "$source" "$folder/$name" || { echo "MISMATCH: $folder/$name" >&2; exit 1; }
    i=$((i + 1))
  done
  got="$(find "$folder" -type f | wc -l)"
  [ "$got" -eq "$i" ] || { echo "unexpected files in $folder: $got, not $i" >&2; exit 1; }
}

results="$work/results"
: >"$results"
for s in "${sets[@]}"; do
  IFS=: read -r name count size <<<"$s"
  list="$work/$name.list"
  : >"$list"
  for f in "$work/www/$name"/*.jpg; do echo "$base/$name/$(basename "$f")" >>"$list"; done
  curl_config="$work/$name.curl"
  : >"$curl_config"
  for f in "$work/www/$name"/*.jpg; do
    printf 'url = "%s"\noutput = "%s"\n' "$base/$name/$(basename "$f")" \
      "$work/out/$(basename "$f")" >>"$curl_config"
  done

  for run in $(seq "$runs"); do
    # Quorvane: the batch through the window; its own clock runs from the click to the last report.
    rm -rf "$work/out" && mkdir -p "$work/out" "$work/settings"
    read -r seconds downloaded failed messages before peak < <("$batch" "$list" "$work/out/" "$work/settings" 2>/dev/null)
    [ "$downloaded" -eq "$count" ] && [ "$failed" -eq 0 ] && [ "$messages" -eq 0 ] ||
      { echo "quorvane: $downloaded downloaded, $failed failed, $messages messages" >&2; exit 1; }
    verify "$name" "$work/out" numbered
    echo "$name quorvane $seconds $peak $((peak - before))" >>"$results"

    # quorvane-cli: the same batch without a window, every worker at once as in the window.
    rm -rf "$work/out" && mkdir -p "$work/out"
    start="$(now)"
    /usr/bin/time -f "%M" -o "$work/time" "$cli" --settings "$work/settings/cli.ini" download \
      --folder "$work/out" "$list" 2>/dev/null
    end="$(now)"
    verify "$name" "$work/out" numbered
    echo "$name quorvane-cli $(calc "$end - $start") $(cat "$work/time") -" >>"$results"

    rm -rf "$work/out" && mkdir -p "$work/out"
    start="$(now)"
    /usr/bin/time -f "%M" -o "$work/time" curl -s --no-progress-meter --parallel --parallel-max "$parallel_max" -K "$curl_config"
    end="$(now)"
    verify "$name" "$work/out" plain
    echo "$name curl $(calc "$end - $start") $(cat "$work/time") -" >>"$results"

    rm -rf "$work/out" && mkdir -p "$work/out"
    start="$(now)"
    /usr/bin/time -f "%M" -o "$work/time" wget -q -i "$list" -P "$work/out"
    end="$(now)"
    verify "$name" "$work/out" plain
    echo "$name wget $(calc "$end - $start") $(cat "$work/time") -" >>"$results"
  done
done

echo "Download benchmark: nginx on 127.0.0.1, median of $runs runs, curl --parallel-max $parallel_max"
echo "Quorvane: the batch through the window, from the click to the last report; quorvane-cli,"
echo "curl and wget: the whole process. Peak memory: the process's maximum resident set; for Quorvane also its"
echo "growth from just before the click (the window and Qt alone hold the rest)."
printf '\n%-16s %-13s %8s %7s %9s %10s %10s\n' "set" "tool" "wall s" "ratio" "peak MB" "batch MB" "bodies MB"
for s in "${sets[@]}"; do
  IFS=: read -r name count size <<<"$s"
  declare -A wall peak growth
  for tool in quorvane quorvane-cli curl wget; do
    wall[$tool]="$(awk -v s="$name" -v t="$tool" '$1 == s && $2 == t { print $3 }' "$results" | median)"
    peak[$tool]="$(awk -v s="$name" -v t="$tool" '$1 == s && $2 == t { print $4 }' "$results" | median)"
    growth[$tool]="$(awk -v s="$name" -v t="$tool" '$1 == s && $2 == t { print $5 }' "$results" | median)"
  done
  best="$(printf '%s\n' "${wall[@]}" | sort -g | head -1)"
  for tool in quorvane quorvane-cli curl wget; do
    batch_mb="-"
    [ "${growth[$tool]}" != "-" ] && batch_mb="$(printf '%.1f' "$(calc "${growth[$tool]} / 1024")")"
    printf '%-16s %-13s %8.3f %7.2f %9.1f %10s %10.1f\n' "$count x $size KB" "$tool" "${wall[$tool]}" \
      "$(calc "${wall[$tool]} / $best")" "$(calc "${peak[$tool]} / 1024")" "$batch_mb" \
      "$(calc "$count * $size / 1024")"
  done
  unset wall peak growth
done
