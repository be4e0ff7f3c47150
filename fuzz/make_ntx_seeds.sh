#!/usr/bin/env bash
# Builds the seed corpus of ntx_fuzz with voltari-cli: the table the target uses, indexed on
# each kind of key. Usage: fuzz/make_ntx_seeds.sh [path to voltari-cli]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build/release/cli/voltari-cli}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cli" create "$work/t.dbf" --kind dbase3 --field NAME:C:10 --field VALUE:N:8:2 --field DAY:D:8
for r in $(seq 0 149); do
  name=$(printf 'n%04d' $(( (r * 37) % 150 )))
  sign=$([ $((r % 2)) -eq 1 ] && echo - || echo)
  value=$(printf '%s%d.%02d' "$sign" $(( r * 125 / 100 )) $(( (r * 125) % 100 )))
  day=$(printf '%04d%02d%02d' $((1990 + r % 30)) $((1 + r % 12)) $((1 + r % 28)))
  "$cli" append "$work/t.dbf" "NAME=$name" "VALUE=$value" "DAY=$day" >/dev/null
done
out="$root/fuzz/corpus/ntx_fuzz"
mkdir -p "$out"
"$cli" index "$work/t.dbf" "$out/name.ntx" --key NAME
"$cli" index "$work/t.dbf" "$out/value.ntx" --key VALUE
"$cli" index "$work/t.dbf" "$out/daydesc.ntx" --key 'DTOS(DAY)+NAME' --descending
"$cli" index "$work/t.dbf" "$out/uniquefor.ntx" --key 'UPPER(NAME)' --for 'VALUE > 0' --unique
"$cli" create "$work/e.dbf" --kind dbase3 --field NAME:C:10 --field VALUE:N:8:2 --field DAY:D:8
"$cli" index "$work/e.dbf" "$out/empty.ntx" --key NAME
