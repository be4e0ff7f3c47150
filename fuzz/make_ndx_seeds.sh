#!/usr/bin/env bash
# Builds the seed corpus of ndx_fuzz with voltari-cli: the table the target uses, indexed on
# each kind of key. Usage: fuzz/make_ndx_seeds.sh [path to voltari-cli]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build/release/cli/voltari-cli}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cli" create "$work/t.dbf" --kind dbase3 --field NAME:C:10 --field VALUE:N:8:2 --field DAY:D:8
for r in $(seq 0 119); do
  name=$(printf 'k%03d' $(( (r * 53) % 120 )))
  cents=$(( r * 75 ))
  sign=$([ $((r % 3)) -eq 0 ] && [ $r -gt 0 ] && echo - || echo)
  value=$(printf '%s%d.%02d' "$sign" $(( cents / 100 )) $(( cents % 100 )))
  if [ $((r % 9)) -eq 0 ]; then day=""; else day=$(date -u -d "@$(( (r * 13 + 2447000 - 2440588) * 86400 ))" +%Y%m%d); fi
  "$cli" append "$work/t.dbf" "NAME=$name" "VALUE=$value" ${day:+"DAY=$day"} >/dev/null
done
out="$root/fuzz/corpus/ndx_fuzz"
mkdir -p "$out"
"$cli" index "$work/t.dbf" "$out/name.ndx" --key NAME
"$cli" index "$work/t.dbf" "$out/value.ndx" --key VALUE
"$cli" index "$work/t.dbf" "$out/day.ndx" --key DAY
"$cli" index "$work/t.dbf" "$out/unique.ndx" --key 'UPPER(LEFT(NAME,3))' --unique
"$cli" create "$work/e.dbf" --kind dbase3 --field NAME:C:10 --field VALUE:N:8:2 --field DAY:D:8
"$cli" index "$work/e.dbf" "$out/empty.ndx" --key NAME
