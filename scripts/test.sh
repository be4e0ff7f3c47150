#!/usr/bin/env bash
# Builds VOLTARI and runs the whole test suite: a release build, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of every fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

fuzz_seconds=${VOLTARI_FUZZ_SECONDS:-15}

echo "== release build and tests"
"$root/scripts/build.sh" release
ctest --test-dir "$root/build/release" --output-on-failure -j "$(nproc)"

echo "== sanitizer build and tests"
"$root/scripts/build.sh" asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build/asan" --output-on-failure -j "$(nproc)"

echo "== fuzz targets, ${fuzz_seconds}s each"
"$root/scripts/fuzz.sh" "$fuzz_seconds"
echo "== all tests passed"
