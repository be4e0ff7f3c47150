#!/usr/bin/env bash
# Peak memory (maximum resident set) of a dataset that opens a table, goes to the last row and
# back and walks 1,000 rows in the middle, at two table sizes; it must not grow with the table.
# Usage: bench/dataset_memory.sh [SMALL] [LARGE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
small=${1:-100000}
large=${2:-10000000}
"$root/scripts/build.sh" release dataset_bench >/dev/null
bench="$root/build/release/bench/dataset_bench"
for records in "$small" "$large"; do
  kb=$(VOLTARI_BENCH_RECORDS=$records /usr/bin/time -v "$bench" \
         --benchmark_filter='^DatasetOpenEndsWalk$' --benchmark_min_time=0.01 2>&1 >/dev/null |
       awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
  echo "records=$records peak_rss_kb=$kb"
done
