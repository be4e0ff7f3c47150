#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for the given number of seconds
# (default 60), starting from the seed corpus in fuzz/corpus/<target>, so that every seed
# (the findings of earlier runs among them) is replayed first. Any sanitizer report fails the
# run. An input that fails is saved into the target's corpus folder as finding-*: once fixed,
# it is committed there as a regression seed.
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
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
for t in "${targets[@]}"; do
  corpus="$work/$t"
  mkdir -p "$corpus" "$root/fuzz/corpus/$t"
  [ -d "$root/fuzz/corpus/$t" ] && cp -r "$root/fuzz/corpus/$t/." "$corpus/"
  echo "fuzz: $t for ${seconds}s"
  # Scratch files of the targets go to the work folder, removed with it.
  (cd "$work" && TMPDIR="$work" "$root/build/fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=0 -artifact_prefix="$root/fuzz/corpus/$t/finding-" \
      "$corpus" 2>"$work/$t.log") || {
    tail -n 60 "$work/$t.log" >&2
    echo "fuzz: $t FAILED" >&2
    exit 1
  }
  grep -E '^#[0-9]+.*DONE' "$work/$t.log" | tail -n 1 || true
done
