#!/usr/bin/env bash
# What a user waits on in the program, on a 1,000,000-record table of 8 fields, side by side
# in one run with the limits beside them: a click on the NAME header (the rows sorted, the
# focused record kept in view) beside `voltari-cli index` on NAME and `sort` of the NAME keys;
# grouping by CITY beside the index build on CITY and `sort` of the CITY keys; a Find with no
# match through every row and column beside reading the file once (cat); Replace All of
# 100,000 matches, without and with an index on the replaced field. Wall and CPU seconds
# (user + system; the steadier figure on a shared machine). The program's figures are the
# benchmarks' (app_model_bench, app_replace_bench): wall is their time, CPU their main thread's.
# Usage: bench/app_bench.sh [RECORDS] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
records=${1:-1000000}
runs=${2:-3}
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release voltari-cli app_model_bench app_replace_bench >/dev/null
cli="$root/build/release/cli/voltari-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
table="$work/bench.dbf"
. "$root/bench/bench_lib.sh"
write_wide_table "$table" "$records"
cut -b 1 "$table" >/dev/null  # warm the page cache
/usr/bin/python3 - "$table" "$work/names.txt" "$work/cities.txt" <<'PY'
import struct, sys
with open(sys.argv[1], 'rb') as f, open(sys.argv[2], 'wb') as names, open(sys.argv[3], 'wb') as cities:
    head = f.read(32)
    count, hl, rl = struct.unpack('<IHH', head[4:12])
    f.seek(hl)
    for _ in range(count):
        r = f.read(rl)
        names.write(r[11:41] + b'\n')
        cities.write(r[41:61] + b'\n')
PY

echo "table: $records records, $(stat -c %s "$table") bytes"
read -r w_read c_read < <(best "$runs" cat "$table")
read -r w_sname c_sname < <(best "$runs" env LC_ALL=C sort "$work/names.txt")
read -r w_scity c_scity < <(best "$runs" env LC_ALL=C sort "$work/cities.txt")
read -r w_iname c_iname < <(best "$runs" sh -c 'rm -f "$2"; exec "$1" index "$3" "$2" --key NAME' \
  sh "$cli" "$work/name.ntx" "$table")
read -r w_icity c_icity < <(best "$runs" sh -c 'rm -f "$2"; exec "$1" index "$3" "$2" --key CITY' \
  sh "$cli" "$work/city.ntx" "$table")
rm -f "$work/name.ntx" "$work/city.ntx"

# "NAME WALL CPU" in milliseconds for each benchmark of a Google Benchmark JSON report.
figures() {
  /usr/bin/python3 -c '
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    print(b["name"].split("/")[0] + ("/indexed" if "indexed:1" in b["name"] else ""),
          b["real_time"], b["cpu_time"])' "$1"
}
VOLTARI_MODEL_TABLE="$table" "$root/build/release/app/app_model_bench" \
  --benchmark_out="$work/model.json" --benchmark_out_format=json >/dev/null 2>&1
VOLTARI_REPLACE_RECORDS="$records" "$root/build/release/app/app_replace_bench" \
  --benchmark_out="$work/replace.json" --benchmark_out_format=json >/dev/null 2>&1
declare -A wall cpu
while read -r name w c; do
  wall[$name]=$(awk -v m="$w" 'BEGIN{print m / 1000}')
  cpu[$name]=$(awk -v m="$c" 'BEGIN{print m / 1000}')
done < <(figures "$work/model.json"; figures "$work/replace.json")

printf '%-52s %8s %8s\n' "" "wall s" "cpu s"
printf '%-52s %8.3f %8.3f\n' \
  "read the table once (cat)" "$w_read" "$c_read" \
  "sort of the NAME keys (sort, LC_ALL=C)" "$w_sname" "$c_sname" \
  "sort of the CITY keys (sort, LC_ALL=C)" "$w_scity" "$c_scity" \
  "index build, NAME (voltari-cli index, NTX)" "$w_iname" "$c_iname" \
  "index build, CITY (voltari-cli index, NTX)" "$w_icity" "$c_icity" \
  "program: sort by NAME (header click, record in view)" "${wall[BM_SortByHeader]}" "${cpu[BM_SortByHeader]}" \
  "program: group by CITY (record's group in view)" "${wall[BM_GroupBy]}" "${cpu[BM_GroupBy]}" \
  "program: Find with no match, all rows and columns" "${wall[BM_FindNoMatch]}" "${cpu[BM_FindNoMatch]}" \
  "program: Replace All, 100,000 matches" "${wall[BM_ReplaceAll]}" "${cpu[BM_ReplaceAll]}" \
  "program: Replace All, 100,000 matches, NAME indexed" "${wall[BM_ReplaceAll/indexed]}" \
  "${cpu[BM_ReplaceAll/indexed]}"
awk -v s="${wall[BM_SortByHeader]}" -v g="${wall[BM_GroupBy]}" -v n="$w_iname" -v c="$w_icity" \
  -v sc="${cpu[BM_SortByHeader]}" -v gc="${cpu[BM_GroupBy]}" -v nc="$c_iname" -v cc="$c_icity" \
  -v f="${wall[BM_FindNoMatch]}" -v fc="${cpu[BM_FindNoMatch]}" -v r="$w_read" \
  -v p="${wall[BM_ReplaceAll/indexed]}" -v pc="${cpu[BM_ReplaceAll/indexed]}" 'BEGIN {
  printf "sort / index build (NAME):   %.2fx wall, %.2fx cpu  (goal: <= 1.5)\n", s / n, sc / nc
  printf "group / index build (CITY):  %.2fx wall, %.2fx cpu  (goal: <= 1.5)\n", g / c, gc / cc
  printf "find, no match:              %.2f s wall, %.2f s cpu  (goal: <= 1 s; %.0fx reading the file)\n", f, fc, fc / (r > 0 ? r : 0.001)
  printf "replace all, indexed:        %.2f s wall, %.2f s cpu  (goal: <= 5 s)\n", p, pc }'
