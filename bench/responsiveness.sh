#!/usr/bin/env bash
# Builds and runs the responsiveness benchmark (Release, in build/bench) and prints its figures:
# the longest and the 99th-percentile wait of an event posted to the window's thread during a
# "Get image links" run whose server sends slowly and falls silent for 5 s (goal: 50 ms), and the
# time the program takes to end when closed while a server holds a result-page fetch or 200
# download workers (goal: 200 ms, exit status 0).
#   REPETITIONS=N  closes of each kind (default 5); the median and the maximum are printed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup" --bench
cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCH=ON \
  -DQUORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/bench" -j2 --target responsiveness_bench stand_in_app >/dev/null
REPETITIONS="${REPETITIONS:-5}" QT_QPA_PLATFORM=offscreen \
  "$root/build/bench/bench/responsiveness_bench" "$root/build/bench/bench/stand_in_app"
