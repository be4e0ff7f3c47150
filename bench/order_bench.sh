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

# Written by a plain Python loop so that the file comes from none of the tools measured.
/usr/bin/python3 - "$table" "$records" "$work/keys.txt" <<'PY'
import random, struct, sys
path, count, keys = sys.argv[1], int(sys.argv[2]), sys.argv[3]
fields = [(b'ID', b'N', 10, 0), (b'NAME', b'C', 30, 0), (b'CITY', b'C', 20, 0),
          (b'BORN', b'D', 8, 0), (b'ACTIVE', b'L', 1, 0), (b'AMOUNT', b'N', 12, 2),
          (b'QTY', b'N', 6, 0), (b'CODE', b'C', 8, 0)]
hl = 32 + 32 * len(fields) + 1
rl = 1 + sum(f[2] for f in fields)
names = [b'Smith John', b'Ivanova Olga', b'Garcia Maria', b'Muller Hans', b'Rossi Luca',
         b'Kowalski Jan', b'Dubois Marie']
cities = [b'Berlin', b'Paris', b'Moscow', b'Madrid', b'Rome', b'Warsaw', b'Lisbon', b'Oslo']
def name(n):
    return names[(n * 7919) % 7] + b' %d' % (n * 31 % 100000)
with open(path, 'wb') as f:
    f.write(struct.pack('<B3BIHH20x', 3, 126, 12, 14, count, hl, rl))
    for n, t, l, d in fields:
        f.write(struct.pack('<11sc4xBB14x', n, t, l, d))
    f.write(b'\r')
    out = []
    for n in range(1, count + 1):
        out.append(b'%c%10d%-30s%-20s%04d%02d%02d%c%12.2f%6d%-8s' % (
            42 if n % 100 == 0 else 32, n, name(n), cities[n % 8], 1940 + n % 60, 1 + n % 12,
            1 + n % 28, b'TF'[n % 2], (n * 7919 % 1000003) / 100.0 - 5000, n % 1000,
            b'C%06d' % (n * 13 % 999999)))
        if len(out) == 65536:
            f.write(b''.join(out)); out = []
    f.write(b''.join(out))
    f.write(b'\x1a')
random.seed(5)
with open(keys, 'wb') as f:
    for _ in range(100000):
        f.write(name(random.randint(1, count)) + b'\n')
PY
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

. "$root/bench/bench_lib.sh"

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
