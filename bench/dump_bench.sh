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
