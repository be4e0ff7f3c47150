#!/usr/bin/env bash
# voltari-cli dump of a 1,000,000-record dBase III table to /dev/null, in one run beside
# pgdbf (Debian's DBF to PostgreSQL converter) and python3-dbfread iterating the same file.
# Prints wall-clock seconds (best of the runs) and the ratios.
# Usage: bench/dump_bench.sh [RECORDS] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
records=${1:-1000000}
runs=${2:-3}
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release voltari-cli >/dev/null
cli="$root/build/release/cli/voltari-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
table="$work/bench.dbf"

. "$root/bench/bench_lib.sh"
write_people_table "$table" "$records"

echo "table: $records records, $(stat -c %s "$table") bytes"
read -r w_cli c_cli < <(best "$runs" "$cli" dump "$table")
read -r w_csv c_csv < <(best "$runs" "$cli" dump "$table" --format csv)
read -r w_pg c_pg < <(best "$runs" pgdbf -P "$table")
read -r w_py c_py < <(best 1 /usr/bin/python3 -c 'import sys, dbfread
for r in dbfread.DBF(sys.argv[1]): pass' "$table")

printf '%-30s %8s %8s\n' "" "wall s" "cpu s"
printf '%-30s %8.3f %8.3f\n' "voltari-cli dump (jsonl)" "$w_cli" "$c_cli" \
  "voltari-cli dump --format csv" "$w_csv" "$c_csv" "pgdbf" "$w_pg" "$c_pg" \
  "python3-dbfread iteration" "$w_py" "$c_py"
awk -v wc="$w_cli" -v cc="$c_cli" -v wp="$w_pg" -v cp="$c_pg" -v wd="$w_py" -v cd="$c_py" 'BEGIN {
  printf "pgdbf / voltari-cli:    wall %.2fx, cpu %.2fx  (goal: > 1)\n", wp / wc, cp / cc
  printf "dbfread / voltari-cli:  wall %.1fx, cpu %.1fx  (goal: >= 20)\n", wd / wc, cd / cc }'
