#!/usr/bin/env bash
# Runs the write-model test with fresh seeds for MINUTES minutes (default 30) and reports the
# runs and operations done and every failing seed, with the failures grouped by their kind.
# The logs of the first failures (the operations to replay) are kept in build/soak/.
# Exit status 1 when any run failed.
#   VOLTARI_SOAK_STEPS  steps per run (default 1000)
#   VOLTARI_SOAK_BUILD  the build folder (default build/release); it is built first
#   VOLTARI_SOAK_BINARY a test program holding the write-model test, used as it is (nothing
#                       is built); its helper model_writer must lie beside it
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-30}
if ! [[ $minutes =~ ^[0-9]+$ ]]; then
    echo "usage: scripts/soak.sh MINUTES" >&2
    exit 2
fi
steps=${VOLTARI_SOAK_STEPS:-1000}
build=${VOLTARI_SOAK_BUILD:-$root/build/release}
if [[ -n ${VOLTARI_SOAK_BINARY:-} ]]; then
    binary=$VOLTARI_SOAK_BINARY
else
    "$root/scripts/build.sh" "$(basename "$build")" voltari_tests voltari-cli model_writer || exit 1
    binary=$build/tests/voltari_tests
fi
logs=$root/build/soak
mkdir -p "$logs"
kinds=$(mktemp)
trap 'rm -f "$kinds"' EXIT
kept_logs=20

end=$(($(date +%s) + minutes * 60))
runs=0
operations=0
failures=()
while (($(date +%s) < end)); do
    seed=$(od -An -N6 -tu8 /dev/urandom | tr -d ' ')
    log=$logs/seed-$seed.log
    VOLTARI_MODEL_SEED=$seed VOLTARI_MODEL_STEPS=$steps \
        "$binary" --gtest_filter='WriteModel.*' >"$log" 2>&1
    status=$?
    runs=$((runs + 1))
    done_now=$(sed -n 's/^write model: seed [0-9]*, \([0-9]*\) operations$/\1/p' "$log" | tail -n1)
    operations=$((operations + ${done_now:-0}))
    if ((status != 0)); then
        failures+=("$seed")
        # The kind of a failure: its message up to the first number.
        message=$(grep -m1 '^seed ' "$log" | sed 's/^seed [0-9]* step [a-z0-9]*: //')
        echo "${message%%[0-9]*}" >>"$kinds"
        if ((${#failures[@]} <= kept_logs)); then
            echo "FAILED seed $seed after ${done_now:-0} operations (log: $log)"
            echo "  ${message:-$(tail -n 3 "$log")}" | cut -c1-300
        else
            rm -f "$log"
        fi
    else
        rm -f "$log"
    fi
done

echo "soak: $minutes minutes, $runs runs, $operations operations, ${#failures[@]} failed"
if ((${#failures[@]} > 0)); then
    echo "failures by kind:"
    sort "$kinds" | uniq -c | sort -rn | sed 's/^/  /'
    echo "replay one: VOLTARI_MODEL_SEED=SEED VOLTARI_MODEL_STEPS=$steps" \
        "$binary --gtest_filter='WriteModel.*'"
    exit 1
fi
