#!/usr/bin/env bash
# Download benchmark. nginx (started here on 127.0.0.1, stopped at the end) serves five sets:
# 100 files of 200 KB, 20 of 5 MB, 500 of 20 KB and one of 1 GB over HTTP, and 500 of 20 KB over
# HTTPS (a certificate made for the run, which every client is told to trust; nothing turns
# checks off). A sixth set stands for the real web's many distant hosts: 200 files of 200 KB over
# 40 hosts (40 ports of 127.0.0.1, bench/slow_hosts), each answer sent after 50 ms.
# Each set is downloaded by Quorvane's batch (through the real window, offscreen, timed from the
# click to the last report), by curl --parallel --parallel-max N and by wget -i; the HTTP sets
# also by quorvane-cli download (the whole process), the HTTPS set also by the batch without its
# shared DNS cache, TLS sessions and kept connections ("quorvane-noshare"), so the two show what
# sharing changes.
# Every file is checked byte for byte. Prints the median wall time, the peak resident memory of
# the process and the ratio to the best tool.
#   RUNS=N          runs of each tool on each set (default 5)
#   PARALLEL_MAX=N  curl's --parallel-max (default 50, curl's own default)
#   SETS="a b"      only these sets (names: s200k s5m s20k s1g s20k-tls many)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${RUNS:-5}"
parallel_max="${PARALLEL_MAX:-50}"

"$root/scripts/setup" --bench
build_log="$(mktemp)"
if ! { cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release \
  -DQUORVANE_BUILD_BENCH=ON -DQUORVANE_BUILD_TESTS=OFF &&
  cmake --build "$root/build/bench" -j2 --target download_batch_bench quorvane-cli slow_hosts; } >"$build_log" 2>&1; then
  cat "$build_log" >&2
  exit 1
fi
rm -f "$build_log"
batch="$root/build/bench/bench/download_batch_bench"
cli="$root/build/bench/src/app/quorvane-cli"
slow_hosts="$root/build/bench/bench/slow_hosts"

work="$(mktemp -d /tmp/quorvane-download-bench-XXXXXX)"
chmod 755 "$work"  # nginx's workers run as another user
nginx_pid=""
slow_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill -QUIT "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  if [ -n "$slow_pid" ]; then
    kill -TERM "$slow_pid" 2>/dev/null || true
    wait "$slow_pid" 2>/dev/null || true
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
all_sets=("s200k:100:200:http" "s5m:20:5120:http" "s20k:500:20:http" "s1g:1:1048576:http"
  "s20k-tls:500:20:https" "many:200:200:slow")
sets=()
for s in "${all_sets[@]}"; do
  if [ -z "${SETS:-}" ] || [[ " $SETS " == *" ${s%%:*} "* ]]; then sets+=("$s"); fi
done
[ ${#sets[@]} -gt 0 ] || { echo "SETS names no set" >&2; exit 2; }
for s in "${sets[@]}"; do
  IFS=: read -r name count size scheme <<<"$s"
  make_set "$name" "$count" "$size"
done
echo ready >"$work/www/ready"  # what the start-up waits for

# --- a certificate for 127.0.0.1, made for this run ---
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
chmod 644 "$work/key.pem"

# --- nginx on 127.0.0.1, in the foreground of a background job ---
# The ports are picked by binding port 0: perl binds and listens on two sockets, writes the
# configuration with their ports and hands the sockets to nginx, which takes listening sockets
# over from the NGINX environment variable.
mkdir -p "$work/nginx/tmp"
cat >"$work/nginx/nginx.conf.in" <<CONF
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
  ssl_certificate $work/cert.pem;
  ssl_certificate_key $work/key.pem;
  ssl_session_cache shared:SSL:10m;
  server {
    listen 127.0.0.1:@HTTP_PORT@ backlog=4096;
    listen 127.0.0.1:@HTTPS_PORT@ ssl backlog=4096;
    root $work/www;
  }
}
CONF
perl -MSocket -MFcntl -e '
  $^F = 1023;  # the sockets stay open across exec
  my @fds;
  for my $i (0, 1) {
    socket(my $s, PF_INET, SOCK_STREAM, 0) or die "socket: $!";
    bind($s, pack_sockaddr_in(0, inet_aton("127.0.0.1"))) or die "bind: $!";
    listen($s, 4096) or die "listen: $!";
    # nginx takes inherited sockets as it would have made them: non-blocking (else a worker
    # that loses the race for a connection blocks in accept with its own connections stalled).
    fcntl($s, F_SETFL, fcntl($s, F_GETFL, 0) | O_NONBLOCK) or die "fcntl: $!";
    my ($port) = unpack_sockaddr_in(getsockname($s));
    push @fds, fileno($s);
    push @ports, $port;
    push @keep, $s;
  }
  my ($in, $conf, $ports) = @ARGV[0 .. 2];
  open(my $tpl, "<", $in) or die; local $/; my $text = <$tpl>;
  $text =~ s/\@HTTP_PORT\@/$ports[0]/g; $text =~ s/\@HTTPS_PORT\@/$ports[1]/g;
  open(my $out, ">", $conf) or die; print $out $text; close $out;
  open(my $p, ">", "$ports.tmp") or die; print $p "@ports\n"; close $p; rename("$ports.tmp", $ports);
  $ENV{NGINX} = join("", map { "$_;" } @fds);
  exec(@ARGV[3 .. $#ARGV]) or die "exec: $!";
' "$work/nginx/nginx.conf.in" "$work/nginx/nginx.conf" "$work/ports" \
  nginx -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
ready=""
for _ in $(seq 100); do
  if [ -s "$work/ports" ]; then
    read -r http_port https_port <"$work/ports"
    curl -sf -o /dev/null --cacert "$work/cert.pem" "https://127.0.0.1:$https_port/ready" &&
      curl -sf -o /dev/null "http://127.0.0.1:$http_port/ready" && { ready=1; break; }
  fi
  sleep 0.05
done
[ -n "$ready" ] || { echo "nginx does not serve the sets" >&2; cat "$work/nginx/error.log" >&2; exit 1; }

# --- 40 slow hosts for the set "many" ---
slow_ports=()
if [ -d "$work/www/many" ]; then
  "$slow_hosts" "$work/www/many" 40 50 "$work/slow-ports" &
  slow_pid=$!
  for _ in $(seq 200); do [ -s "$work/slow-ports" ] && break; sleep 0.05; done
  read -r -a slow_ports <"$work/slow-ports" || { echo "the slow hosts did not start" >&2; exit 1; }
fi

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
  IFS=: read -r name count size scheme <<<"$s"
  if [ "$scheme" = https ]; then
    base="https://127.0.0.1:$https_port"
    trust=("$work/cert.pem")
    quorvane_runs=(quorvane quorvane-noshare)
  else
    base="http://127.0.0.1:$http_port"
    trust=()
    quorvane_runs=(quorvane)
  fi
  # The address of file i: on nginx, or on slow host i mod 40 (which serves its folder at /).
  address() {  # i file
    if [ "$scheme" = slow ]; then
      echo "http://127.0.0.1:${slow_ports[$(($1 % ${#slow_ports[@]}))]}/$2"
    else
      echo "$base/$name/$2"
    fi
  }
  list="$work/$name.list"
  curl_config="$work/$name.curl"
  : >"$list"
  : >"$curl_config"
  i=0
  for f in "$work/www/$name"/*.jpg; do
    address "$i" "$(basename "$f")" >>"$list"
    printf 'url = "%s"\noutput = "%s"\n' "$(address "$i" "$(basename "$f")")" \
      "$work/out/$(basename "$f")" >>"$curl_config"
    i=$((i + 1))
  done

  for run in $(seq "$runs"); do
    # Quorvane: the batch through the window; its own clock runs from the click to the last report.
    for tool in "${quorvane_runs[@]}"; do
      rm -rf "$work/out" && mkdir -p "$work/out" "$work/settings"
      args=("$list" "$work/out/" "$work/settings" "${trust[@]}")
      [ "$tool" = quorvane-noshare ] && args+=(--no-share)
      read -r seconds downloaded failed messages before peak main_cpu < <("$batch" "${args[@]}" 2>/dev/null)
      [ "$downloaded" -eq "$count" ] && [ "$failed" -eq 0 ] && [ "$messages" -eq 0 ] ||
        { echo "$tool: $downloaded downloaded, $failed failed, $messages messages" >&2; exit 1; }
      verify "$name" "$work/out" numbered
      echo "$name $tool $seconds $peak $((peak - before)) $main_cpu" >>"$results"
    done

    # quorvane-cli: the same batch without a window, every worker at once as in the window
    # (plain HTTP only: it trusts the system's certificates and nothing else).
    if [ "$scheme" != https ]; then
      rm -rf "$work/out" && mkdir -p "$work/out"
      : >"$work/settings/cli.ini"  # an empty settings file: nothing from the user's own
      start="$(now)"
      /usr/bin/time -f "%M" -o "$work/time" "$cli" --settings "$work/settings/cli.ini" download \
        --any-content --folder "$work/out" "$list" 2>/dev/null
      end="$(now)"
      verify "$name" "$work/out" numbered
      echo "$name quorvane-cli $(calc "$end - $start") $(cat "$work/time") - -" >>"$results"
    fi

    rm -rf "$work/out" && mkdir -p "$work/out"
    curl_trust=()
    [ "$scheme" = https ] && curl_trust=(--cacert "$work/cert.pem")
    start="$(now)"
    /usr/bin/time -f "%M" -o "$work/time" curl -s --no-progress-meter "${curl_trust[@]}" --parallel --parallel-max "$parallel_max" -K "$curl_config"
    end="$(now)"
    verify "$name" "$work/out" plain
    echo "$name curl $(calc "$end - $start") $(cat "$work/time") - -" >>"$results"

    rm -rf "$work/out" && mkdir -p "$work/out"
    start="$(now)"
    wget_trust=()
    [ "$scheme" = https ] && wget_trust=(--ca-certificate="$work/cert.pem")
    /usr/bin/time -f "%M" -o "$work/time" wget -q "${wget_trust[@]}" -i "$list" -P "$work/out"
    end="$(now)"
    verify "$name" "$work/out" plain
    echo "$name wget $(calc "$end - $start") $(cat "$work/time") - -" >>"$results"
  done
done

echo "Download benchmark: nginx on 127.0.0.1, median of $runs runs, curl --parallel-max $parallel_max"
echo "Quorvane: the batch through the window, from the click to the last report; quorvane-cli,"
echo "curl and wget: the whole process. Peak memory: the process's maximum resident set; for Quorvane also its"
echo "growth from just before the click (the window and Qt alone hold the rest)."
printf '\n%-36s %-16s %8s %7s %9s %10s %10s %8s\n' "set" "tool" "wall s" "ratio" "peak MB" "batch MB" "bodies MB" "main s"
goals=()
for s in "${sets[@]}"; do
  IFS=: read -r name count size scheme <<<"$s"
  tools=(quorvane quorvane-cli curl wget)
  [ "$scheme" = https ] && tools=(quorvane quorvane-noshare curl wget)
  [ "$scheme" = slow ] && scheme="http, 40 hosts, 50 ms"
  declare -A wall peak growth main
  for tool in "${tools[@]}"; do
    wall[$tool]="$(awk -v s="$name" -v t="$tool" '$1 == s && $2 == t { print $3 }' "$results" | median)"
    peak[$tool]="$(awk -v s="$name" -v t="$tool" '$1 == s && $2 == t { print $4 }' "$results" | median)"
    growth[$tool]="$(awk -v s="$name" -v t="$tool" '$1 == s && $2 == t { print $5 }' "$results" | median)"
    main[$tool]="$(awk -v s="$name" -v t="$tool" '$1 == s && $2 == t { print $6 }' "$results" | median)"
  done
  best="$(printf '%s\n' "${wall[@]}" | sort -g | head -1)"
  for tool in "${tools[@]}"; do
    batch_mb="-"
    [ "${growth[$tool]}" != "-" ] && batch_mb="$(printf '%.1f' "$(calc "${growth[$tool]} / 1024")")"
    printf '%-36s %-16s %8.3f %7.2f %9.1f %10s %10.1f %8s\n' "$count x $size KB $scheme" "$tool" "${wall[$tool]}" \
      "$(calc "${wall[$tool]} / $best")" "$(calc "${peak[$tool]} / 1024")" "$batch_mb" \
      "$(calc "$count * $size / 1024")" "${main[$tool]}"
  done
  # The goals: Quorvane within 1.3 times the best of curl and wget; the batch's growth within
  # 32 MB for the large files; on the many slow hosts at least twice as fast as curl.
  other="$(printf '%s\n' "${wall[curl]}" "${wall[wget]}" | sort -g | head -1)"
  for tool in quorvane quorvane-cli; do
    [ -n "${wall[$tool]:-}" ] || continue
    ratio="$(calc "${wall[$tool]} / $other")"
    goals+=("$(printf '%-36s %-14s %5.2f x the best other tool (goal <= 1.3): %s' "$count x $size KB $scheme" \
      "$tool" "$ratio" "$(awk -v r="$ratio" 'BEGIN { print (r <= 1.3 ? "met" : "NOT met") }')")")
  done
  if [ "$name" = s5m ] || [ "$name" = s1g ]; then
    mb="$(calc "${growth[quorvane]} / 1024")"
    goals+=("$(printf '%-36s %-14s %5.1f MB batch growth (goal <= 32): %s' "$count x $size KB $scheme" \
      quorvane "$mb" "$(awk -v m="$mb" 'BEGIN { print (m <= 32 ? "met" : "NOT met") }')")")
  fi
  if [ "$name" = many ]; then
    ahead="$(calc "${wall[curl]} / ${wall[quorvane]}")"
    goals+=("$(printf '%-36s %-14s %5.2f x faster than curl (goal >= 2): %s' "$count x $size KB $scheme" \
      quorvane "$ahead" "$(awk -v a="$ahead" 'BEGIN { print (a >= 2 ? "met" : "NOT met") }')")")
  fi
  unset wall peak growth main
done
echo
echo "Goals:"
printf '  %s\n' "${goals[@]}"
