#!/usr/bin/env bash
# Builds and runs the thumbnail benchmark (Release, in build/bench) and prints its figures: 2,000
# downloaded JPEGs of 2-5 MB arrive in ListBox3 and the list is scrolled through, while the
# longest wait of an event posted to the window's thread is measured (goal: 50 ms); the time to
# read every file's facts and to make every thumbnail; the memory the thumbnail cache holds.
#   FILES=N      files in the list (default 2000)
#   DISTINCT=N   distinct pictures behind them (default 20; the rest are hard links to them)
#   FOLDER=DIR   where the pictures are made and kept between runs (default build/bench/pictures)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup" --bench
cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCH=ON \
  -DQUORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/bench" -j2 --target thumbnails_bench >/dev/null
QT_QPA_PLATFORM=offscreen "$root/build/bench/bench/thumbnails_bench" \
  "${FOLDER:-$root/build/bench/pictures}"
