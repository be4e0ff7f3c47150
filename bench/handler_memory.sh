#!/usr/bin/env bash
# Peak memory (maximum resident set) of the handler's full pass through its record cache at two
# table sizes; the pass must not need more memory for the larger table.
# Usage: bench/handler_memory.sh [SMALL] [LARGE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
small=${1:-100000}
large=${2:-1000000}
"$root/scripts/build.sh" release handler_bench >/dev/null
bench="$root/build/release/bench/handler_bench"
for records in "$small" "$large"; do
  kb=$(VOLTARI_BENCH_RECORDS=$records /usr/bin/time -v "$bench" \
         --benchmark_filter='^HandlerPass$' --benchmark_min_time=0.01 2>&1 >/dev/null |
       awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
  echo "records=$records peak_rss_kb=$kb"
done
