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

# write_wide_table PATH RECORDS [KEYS]
# ID N10, NAME C30, CITY C20 (8 cities), BORN D8, ACTIVE L1, AMOUNT N12.2, QTY N6, CODE C8:
# 96 bytes a record; every 100th record deleted. With KEYS, also 100,000 NAME values of random
# records there, one a line. Written by a plain Python loop so that the file comes from none
# of the tools measured.
write_wide_table() {
/usr/bin/python3 - "$1" "$2" "${3:-}" <<'PY'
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
if keys:
    random.seed(5)
    with open(keys, 'wb') as f:
        for _ in range(100000):
            f.write(name(random.randint(1, count)) + b'\n')
PY
}
