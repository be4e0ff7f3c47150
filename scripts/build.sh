#!/usr/bin/env bash
# Configures and builds one flavour of the tree: release (default), asan or fuzz.
# Usage: scripts/build.sh [release|asan|fuzz] [targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
shift || true
build="$root/build/$flavour"
export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
jobs=$(nproc)
# Release, sanitizer and fuzz objects of several checkouts share the cache; at the default
# size they evict one another.
if command -v ccache >/dev/null 2>&1; then
  size=$(ccache --get-config max_size 2>/dev/null || echo 0)
  if [ "$(numfmt --from=iec "${size%B}" 2>/dev/null || echo 0)" -lt "$(numfmt --from=iec 20G)" ]; then
    ccache --max-size 20G >/dev/null
  fi
fi

case "$flavour" in
  release) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) args=(-DCMAKE_BUILD_TYPE=Debug -DVOLTARI_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG="-g -O1") ;;
  fuzz) args=(-DCMAKE_BUILD_TYPE=Debug -DVOLTARI_FUZZ=ON -DVOLTARI_TESTS=OFF
              -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_DEBUG="-g -O1") ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja "${args[@]}" >/dev/null
fi
cmake --build "$build" -j "$jobs" ${1:+--target "$@"}
