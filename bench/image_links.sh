#!/usr/bin/env bash
# Builds and runs the "Get image links" benchmark (Release, in build/bench) and prints its
# figures: the wall time of a whole run of five 1 MB result pages through the window beside
# fetching and scanning alone (goal: at most 1.5 times their sum), and the cost of one link
# through the window's tag handler into a list already holding 300, 1,500, 5,000 and 20,000
# links (goal: the largest at most twice the smallest).
#   REPETITIONS=N  runs of each kind (default 5); the medians are printed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup" --bench
cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCH=ON \
  -DQUORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/bench" -j2 --target image_links_bench >/dev/null
REPETITIONS="${REPETITIONS:-5}" QT_QPA_PLATFORM=offscreen "$root/build/bench/bench/image_links_bench"
