#!/usr/bin/env bash
# Builds the HTML parser benchmark (Release, in build-bench/) and runs it: the scan of a generated
# 1 MB image-search result page and of a 20 MB file of such pages, with only OnFoundTag assigned,
# with every event but OnParsing, with every event, and with the images of any page collected
# from its tags, without resolving them (ScanCollectingTags) and with (ScanCollecting), beside a
# plain memchr pass over the same bytes. Prints Google Benchmark's table and a summary with MB/s
# and each scan's share of the memchr pass. Extra arguments go to the benchmark (e.g. --benchmark_filter=TagOnly).
#   REPETITIONS=N  repetitions per benchmark (default 9), interleaved at random so that the load
#                  of a shared machine falls on all benchmarks alike.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup" --bench
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCH=ON \
  -DQUORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target htmlparser_bench >/dev/null
"$build/bench/htmlparser_bench" --benchmark_repetitions="${REPETITIONS:-9}" \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1 "$@"
