#!/usr/bin/env bash
# Whole-table work a user waits on, side by side in one run on a 1,000,000-record table of
# 8 fields: dump in physical order (beside pgdbf), dump in NTX order, check of that NTX beside
# its build, and 100,000 batch seeks; with the physical limits next to them (reading the file
# once from the page cache, `sort` of the same keys). CPU seconds (user + system) are the
# steadier figure on a shared machine; wall seconds are shown too. Best of RUNS.
# Usage: bench/order_bench.sh [RECORDS] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
records=${1:-1000000}
runs=${2:-3}
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release voltari-cli ntx_bench >/dev/null
cli="$root/build/release/cli/voltari-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
table="$work/bench.dbf"

. "$root/bench/bench_lib.sh"
write_wide_table "$table" "$records" "$work/keys.txt"
cut -c 12-41 "$table" >/dev/null  # warm the page cache
/usr/bin/python3 - "$table" "$work/names.txt" <<'PY'
import struct, sys
with open(sys.argv[1], 'rb') as f:
    head = f.read(32)
    count, hl, rl = struct.unpack('<IHH', head[4:12])
    f.seek(hl)
    with open(sys.argv[2], 'wb') as out:
        for _ in range(count):
            out.write(f.read(rl)[11:41] + b'\n')
PY

echo "table: $records records, $(stat -c %s "$table") bytes"
read -r w_read c_read < <(best "$runs" cat "$table")
read -r w_sort c_sort < <(best "$runs" env LC_ALL=C sort "$work/names.txt")
read -r w_phys c_phys < <(best "$runs" "$cli" dump "$table")
read -r w_pg c_pg < <(best "$runs" pgdbf -P "$table")
# Each build writes a new file, as a user's first build does.
read -r w_build c_build < <(best "$runs" sh -c 'rm -f "$2"; exec "$1" index "$3" "$2" --key NAME' \
  sh "$cli" "$work/name.ntx" "$table")
read -r w_idx c_idx < <(best "$runs" "$cli" dump "$table" --index "$work/name.ntx")
read -r w_check c_check < <(best "$runs" "$cli" check "$table" --index "$work/name.ntx")
read -r w_seek c_seek < <(best "$runs" "$cli" seek "$table" --index "$work/name.ntx" \
  --keys-from "$work/keys.txt")
# The engine's own seek (the handler's find in a shared table, nothing printed) on a table of
# the same size and key width, CPU microseconds a seek; and the printing alone, as the dump of
# 100,000 records costs it.
engine_seek=$(TMPDIR="$work" VOLTARI_BENCH_RECORDS="$records" "$root/build/release/bench/ntx_bench" \
  --benchmark_filter='BM_NtxSeekShared' --benchmark_format=json 2>/dev/null |
  /usr/bin/python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(b["cpu_time"] * {"ns":1e-3,"us":1,"ms":1e3,"s":1e6}[b["time_unit"]] / 100000)')
read -r w_print c_print < <(best "$runs" "$cli" dump "$table" --count 100000)

printf '%-44s %8s %8s\n' "" "wall s" "cpu s"
printf '%-44s %8.3f %8.3f\n' \
  "read the table once (cat)" "$w_read" "$c_read" \
  "sort of the NAME keys (sort, LC_ALL=C)" "$w_sort" "$c_sort" \
  "dump, physical order" "$w_phys" "$c_phys" \
  "pgdbf" "$w_pg" "$c_pg" \
  "index build, NAME (NTX)" "$w_build" "$c_build" \
  "dump, NTX order" "$w_idx" "$c_idx" \
  "check --index NTX" "$w_check" "$c_check" \
  "seek --keys-from, 100,000 keys" "$w_seek" "$c_seek" \
  "dump of 100,000 records (printing alone)" "$w_print" "$c_print"
awk -v e="$engine_seek" -v q="$c_print" -v p="$c_phys" -v g="$c_pg" -v i="$c_idx" -v b="$c_build" -v c="$c_check" -v s="$c_seek" 'BEGIN {
  printf "pgdbf / physical dump:      %.2fx  (goal: >= 2)\n", g / p
  printf "NTX-order / physical dump:  %.2fx  (goal: <= 2)\n", i / p
  printf "check / build:              %.2fx  (goal: <= 2)\n", c / b
  printf "seek: %.1f us a key, records printed; engine seek %.1f us + printing %.1f us\n", s * 10, e, q * 10
  printf "seek / (2 x engine seek + printing): %.2f  (goal: <= 1)\n", s * 10 / (2 * e + q * 10) }'
