#!/usr/bin/env bash
# Import against dump: the CSV that `voltari-cli dump --format csv` writes of a 1,000,000-record
# dBase III table, imported back into an empty copy of that table with one NTX index open,
# measured in one run beside that dump's own time (the goal: the import within 3 times the
# dump). Prints wall-clock and CPU seconds (best of the runs) and the ratio.
# Usage: bench/import_bench.sh [RECORDS] [RUNS]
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

# One timed command: "WALL CPU" seconds into $work/time.
timed() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null
  read -r w u s <"$work/time"
  echo "$w $(awk -v a="$u" -v b="$s" 'BEGIN{print a+b}')"
}
min() { awk -v a="$1" -v b="$2" 'BEGIN{print (a<b)?a:b}'; }

echo "table: $records records, $(stat -c %s "$table") bytes"
"$cli" dump "$table" --format csv >"$work/bench.csv"
echo "csv: $(stat -c %s "$work/bench.csv") bytes"
bw_dump=1e9 bc_dump=1e9 bw_imp=1e9 bc_imp=1e9
for _ in $(seq "$runs"); do
  read -r w c < <(timed "$cli" dump "$table" --format csv)
  bw_dump=$(min "$w" "$bw_dump"); bc_dump=$(min "$c" "$bc_dump")
  # A fresh empty copy with its NTX each run; only the import is timed.
  rm -f "$work/copy.dbf" "$work/copy.ntx"
  "$cli" copy "$table" "$work/copy.dbf" --structure-only
  "$cli" index "$work/copy.dbf" "$work/copy.ntx" --key "NAME"
  read -r w c < <(timed "$cli" import "$work/copy.dbf" "$work/bench.csv" --from csv \
    --index "$work/copy.ntx")
  bw_imp=$(min "$w" "$bw_imp"); bc_imp=$(min "$c" "$bc_imp")
done
# The import is whole: the copy holds every record and its index agrees.
"$cli" check "$work/copy.dbf" --index "$work/copy.ntx" >/dev/null
test "$("$cli" info "$work/copy.dbf" | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["records"])')" = "$records"
printf 'dump --format csv   wall %6.2f s  cpu %6.2f s\n' "$bw_dump" "$bc_dump"
printf 'import --from csv   wall %6.2f s  cpu %6.2f s  (one NTX open)\n' "$bw_imp" "$bc_imp"
awk -v a="$bw_imp" -v b="$bw_dump" -v c="$bc_imp" -v d="$bc_dump" \
  'BEGIN{printf "import / dump       wall %.2fx  cpu %.2fx  (goal: within 3x)\n", a/b, c/d}'
