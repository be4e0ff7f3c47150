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

# ID N10, NAME C30, BORN D8, ACTIVE L1, AMOUNT N12.2; every 100th record deleted. Written by a
# plain Python loop so that the file comes from neither tool under test.
/usr/bin/python3 - "$table" "$records" <<'PY'
import struct, sys, datetime
path, count = sys.argv[1], int(sys.argv[2])
fields = [(b'ID', b'N', 10, 0), (b'NAME', b'C', 30, 0), (b'BORN', b'D', 8, 0),
          (b'ACTIVE', b'L', 1, 0), (b'AMOUNT', b'N', 12, 2)]
hl = 32 + 32 * len(fields) + 1
rl = 1 + sum(f[2] for f in fields)
today = datetime.date.today()
names = [b'Smith John', b'Ivanova Olga', b'Garcia Maria', b'Muller Hans', b'Rossi Luca']
with open(path, 'wb') as f:
    f.write(struct.pack('<B3BIHH20x', 3, today.year % 100, today.month, today.day, count, hl, rl))
    for name, t, length, dec in fields:
        f.write(struct.pack('<11sc4xBB14x', name, t, length, dec))
    f.write(b'\r')
    out = []
    for n in range(1, count + 1):
        out.append(b'%c%10d%-30s%04d%02d%02d%c%12.2f' % (
            42 if n % 100 == 0 else 32, n, names[n % 5], 1940 + n % 60, 1 + n % 12,
            1 + n % 28, b'TF'[n % 2], (n * 7919 % 1000003) / 100.0 - 5000))
        if len(out) == 65536:
            f.write(b''.join(out)); out = []
    f.write(b''.join(out))
    f.write(b'\x1a')
PY

# Best of $runs runs: "WALL CPU" seconds (CPU = user + system). The machine may be shared, so
# both are shown; CPU time is the steadier of the two.
best() {
  local n=$1
  shift
  local bw=1e9 bc=1e9
  for _ in $(seq "$n"); do
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null
    read -r w u s <"$work/time"
    bw=$(awk -v a="$w" -v b="$bw" 'BEGIN{print (a<b)?a:b}')
    bc=$(awk -v a="$u" -v c="$s" -v b="$bc" 'BEGIN{t=a+c; print (t<b)?t:b}')
  done
  echo "$bw $bc"
}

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
