#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for the given number of seconds
# (default 60), starting from the seed corpus in fuzz/corpus/<target>, so that every seed
# (the findings of earlier runs among them) is replayed first. Any sanitizer report fails the
# run. An input that fails is saved into the target's corpus folder as finding-*: once fixed,
# it is committed there as a regression seed. Targets run side by side, one per processor
# (VOLTARI_FUZZ_JOBS sets another number); each still gets its full time.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$root"/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$src" .cpp)")
  done
fi
"$root/scripts/build.sh" fuzz "${targets[@]}" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
parallel=${VOLTARI_FUZZ_JOBS:-$(nproc)}

run_target() {
  local t=$1 corpus="$work/$1"
  mkdir -p "$corpus" "$root/fuzz/corpus/$t"
  cp -r "$root/fuzz/corpus/$t/." "$corpus/"
  # Scratch files of the targets go to a work folder of their own, removed with the run's.
  mkdir -p "$work/$t.tmp"
  if (cd "$work/$t.tmp" && TMPDIR="$work/$t.tmp" "$root/build/fuzz/fuzz/$t" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="$root/fuzz/corpus/$t/finding-" "$corpus" 2>"$work/$t.log"); then
    echo 0 >"$work/$t.status"
  else
    echo 1 >"$work/$t.status"
  fi
}

for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  echo "fuzz: $t for ${seconds}s"
  run_target "$t" &
done
wait

failed=0
for t in "${targets[@]}"; do
  if [ "$(cat "$work/$t.status" 2>/dev/null)" != 0 ]; then
    tail -n 60 "$work/$t.log" >&2
    echo "fuzz: $t FAILED" >&2
    failed=1
    continue
  fi
  echo "fuzz: $t $(grep -E '^#[0-9]+.*DONE' "$work/$t.log" | tail -n 1 || true)"
done
exit "$failed"
