#!/usr/bin/env bash
# Whole-table work on a 1,000,000-record dBase III table with a memo field (a memo on every
# 10th record) and 10% of the records deleted: voltari-cli pack, copy and sort on a character
# key, beside cp of the same files (the limit: every operation writes at least that much).
# Prints wall-clock seconds (best of the runs) and the ratios to cp.
# Usage: bench/whole_table_bench.sh [RECORDS] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
records=${1:-1000000}
runs=${2:-3}
"$root/scripts/build.sh" release voltari-cli >/dev/null
cli="$root/build/release/cli/voltari-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ID N10, NAME C30, M memo; every 10th record deleted, every 10th (shifted) with a memo.
/usr/bin/python3 - "$work/src.dbf" "$records" <<'PY'
import struct, sys, datetime
path, count = sys.argv[1], int(sys.argv[2])
fields = [(b'ID', b'N', 10, 0), (b'NAME', b'C', 30, 0), (b'M', b'M', 10, 0)]
hl = 32 + 32 * len(fields) + 1
rl = 1 + sum(f[2] for f in fields)
today = datetime.date.today()
with open(path, 'wb') as f, open(path[:-4] + '.dbt', 'wb') as m:
    f.write(struct.pack('<B3BIHH20x', 0x83, today.year % 100, today.month, today.day, count, hl, rl))
    for name, t, length, dec in fields:
        f.write(struct.pack('<11sc4xBB14x', name, t, length, dec))
    f.write(b'\r')
    memos = [b'']
    block = 1
    out = []
    for n in range(1, count + 1):
        pointer = b' ' * 10
        if n % 10 == 3:
            text = b'memo of record %d ' % n + b'x' * (n % 700)
            memos.append(text + b'\x1a\x1a')
            pointer = b'%10d' % block
            block += (len(text) + 2 + 511) // 512
            memos[-1] = memos[-1].ljust(((len(text) + 2 + 511) // 512) * 512, b'\0')
        out.append(b'%c%10d%-30s%s' % (42 if n % 10 == 0 else 32, n,
                                       b'name %07d' % ((n * 7919) % 1000003), pointer))
        if len(out) == 65536:
            f.write(b''.join(out)); out = []
    f.write(b''.join(out))
    f.write(b'\x1a')
    m.write(struct.pack('<I', block).ljust(512, b'\0'))
    m.write(b''.join(memos[1:]))
PY

best() {  # best wall-clock seconds of $runs runs of: prepare; command
    local prepare=$1; shift
    local min=
    for _ in $(seq "$runs"); do
        eval "$prepare"
        local t0 t1
        t0=$(date +%s.%N)
        "$@" >/dev/null
        t1=$(date +%s.%N)
        min=$(echo "$t1 $t0 ${min:-999999}" | awk '{d=$1-$2; print (d<$3)?d:$3}')
    done
    echo "$min"
}
fresh='rm -f "$work"/w.* "$work"/c.* "$work"/s.*; cp "$work/src.dbf" "$work/w.dbf"; cp "$work/src.dbt" "$work/w.dbt"'
cp_s=$(best "$fresh" sh -c "cp '$work/w.dbf' '$work/c.dbf' && cp '$work/w.dbt' '$work/c.dbt'")
# The operations flush their files before the swap; cp with the same flush for comparison.
cps_s=$(best "$fresh" sh -c "cp '$work/w.dbf' '$work/c.dbf' && cp '$work/w.dbt' '$work/c.dbt' && sync '$work/c.dbf' '$work/c.dbt'")
pack_s=$(best "$fresh" "$cli" pack "$work/w.dbf")
copy_s=$(best "$fresh" "$cli" copy "$work/w.dbf" "$work/c.dbf")
sort_s=$(best "$fresh" "$cli" sort "$work/w.dbf" "$work/s.dbf" --key NAME)
size=$(du -cb "$work/src.dbf" "$work/src.dbt" | tail -1 | cut -f1)
echo "records $records, table + memo $size bytes, best of $runs"
printf '%-8s %8.3f s\n' cp "$cp_s" cp+sync "$cps_s" pack "$pack_s" copy "$copy_s" sort "$sort_s"
awk -v c="$cp_s" -v y="$cps_s" -v p="$pack_s" -v k="$copy_s" -v s="$sort_s" \
    'BEGIN { printf "pack/cp %.2f  copy/cp %.2f  sort/cp %.2f\n", p/c, k/c, s/c;
             printf "pack/cp+sync %.2f  copy/cp+sync %.2f  sort/cp+sync %.2f\n", p/y, k/y, s/y }'
