# Shared by the bench scripts: the 1,000,000-record sample table and timing. Source it after
# setting `work` (a scratch folder).

# write_people_table PATH RECORDS
# ID N10, NAME C30, BORN D8, ACTIVE L1, AMOUNT N12.2; every 100th record deleted. Written by a
# plain Python loop so that the file comes from neither tool under test.
write_people_table() {
/usr/bin/python3 - "$1" "$2" <<'PY'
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
}

# best RUNS COMMAND...: "WALL CPU" seconds, the best of the runs (CPU = user + system: the
# steadier of the two on a shared machine); a failing command ends the script with its message.
best() {
  local n=$1
  shift
  local bw=1e9 bc=1e9
  for _ in $(seq "$n"); do
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
      { echo "failed: $* ($(cat "$work/err"))" >&2; exit 1; }
    read -r w u s <"$work/time"
    bw=$(awk -v a="$w" -v b="$bw" 'BEGIN{print (a<b)?a:b}')
    bc=$(awk -v a="$u" -v c="$s" -v b="$bc" 'BEGIN{t=a+c; print (t<b)?t:b}')
  done
  echo "$bw $bc"
}

