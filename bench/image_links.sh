#!/usr/bin/env bash
# Builds and runs the "Get image links" benchmark (Release, in build/bench) and prints its
# figures: the wall time of a whole run of five 1 MB result pages through the window, fetching
# and scanning alone, and the share left to event processing and label updates after each tag.
#   REPETITIONS=N  runs of each kind (default 5); the medians are printed. The split of the
#                  share between list paints and label updates is a difference of two medians
#                  and moves with the load of the machine; the share itself holds steady.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup" --bench
cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCH=ON \
  -DQUORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/bench" -j2 --target image_links_bench >/dev/null
REPETITIONS="${REPETITIONS:-5}" QT_QPA_PLATFORM=offscreen "$root/build/bench/bench/image_links_bench"
