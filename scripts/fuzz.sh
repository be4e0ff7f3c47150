#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for the given number of seconds
# (default 60), starting from the seed corpus in fuzz/corpus/<target>.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
"$root/scripts/build.sh" fuzz >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$root"/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$src" .cpp)")
  done
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in "${targets[@]}"; do
  corpus="$work/$t"
  mkdir -p "$corpus"
  [ -d "$root/fuzz/corpus/$t" ] && cp -r "$root/fuzz/corpus/$t/." "$corpus/"
  echo "fuzz: $t for ${seconds}s"
  # Scratch files of the targets go to the work folder, removed with it.
  (cd "$work" && TMPDIR="$work" "$root/build/fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=0 "$corpus" 2>"$work/$t.log") || {
    tail -n 60 "$work/$t.log" >&2
    echo "fuzz: $t FAILED" >&2
    exit 1
  }
  grep -E '^#[0-9]+.*DONE' "$work/$t.log" | tail -n 1 || true
done
