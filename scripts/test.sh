#!/usr/bin/env bash
# Builds VOLTARI and runs the whole test suite: a release build with every test, the engine's
# and the command line's suites again under AddressSanitizer and UndefinedBehaviorSanitizer
# (the window tests drive the same engine and run once), and a short run of every fuzz target.
# Each phase reports how long it took.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

fuzz_seconds=${VOLTARI_FUZZ_SECONDS:-15}

phase_start=$SECONDS
phase() {
  echo "== $1"
  phase_start=$SECONDS
}
phase_done() {
  echo "== $1 took $((SECONDS - phase_start))s"
}

phase "release build"
"$root/scripts/build.sh" release
phase_done "release build"

phase "release tests"
ctest --test-dir "$root/build/release" --output-on-failure -j "$(nproc)"
phase_done "release tests"

phase "sanitizer build"
"$root/scripts/build.sh" asan voltari_storage_tests voltari_tests
phase_done "sanitizer build"

phase "sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build/asan" --output-on-failure -j "$(nproc)" -L engine
phase_done "sanitizer tests"

phase "fuzz targets, ${fuzz_seconds}s each"
"$root/scripts/fuzz.sh" "$fuzz_seconds"
phase_done "fuzz targets"
echo "== all tests passed in $SECONDS s"
