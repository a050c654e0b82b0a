#!/bin/sh
# Builds the libFuzzer harnesses of fuzz/ with clang (ZL_FUZZ=ON, all code
# instrumented and built with AddressSanitizer and UndefinedBehaviorSanitizer)
# in build-fuzz/ (or $FUZZ_BUILD_DIR) and runs every harness for a bounded
# time, $FUZZ_SECONDS seconds each (default 60), all harnesses at once.
# Fails when a harness finds a crash, a leak, a hang or a broken property;
# the input that shows it is left in <build>/fuzz-artifacts/ and the
# harness's output in <build>/fuzz-logs/.
#
# A single harness by hand, e.g. to replay an artifact:
#   build-fuzz/fuzz/fuzz_page build-fuzz/fuzz-artifacts/page-crash-...
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)
. ./scripts/build-root.sh
BUILD_DIR=${FUZZ_BUILD_DIR:-$ZL_BUILD_ROOT/build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-60}
JOBS=${JOBS:-$(nproc)}
HARNESSES=${FUZZ_HARNESSES:-"page encoders acc32 options pjltext jobaccount uasettings uarecord"}

cmake -S . -B "$BUILD_DIR" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZL_FUZZ=ON -DZL_BUILD_TESTS=OFF -DZL_BUILD_BENCH=OFF \
    >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target zlfuzzers

ARTIFACTS="$BUILD_DIR/fuzz-artifacts"
LOGS="$BUILD_DIR/fuzz-logs"
WORK="$BUILD_DIR/fuzz-corpus"
mkdir -p "$ARTIFACTS" "$LOGS"

LSAN_OPTIONS="suppressions=$ROOT/fuzz/lsan.supp:print_suppressions=0"
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS UBSAN_OPTIONS

pids=""
for h in $HARNESSES; do
    mkdir -p "$WORK/$h"
    dict=""
    [ -f "fuzz/$h.dict" ] && dict="-dict=fuzz/$h.dict"
    # New inputs go to the work corpus; the committed seeds stay as they are.
    "$BUILD_DIR/fuzz/fuzz_$h" -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$ARTIFACTS/$h-" $dict \
        "$WORK/$h" "fuzz/corpus/$h" >"$LOGS/$h.log" 2>&1 &
    pids="$pids $h:$!"
done

failed=""
for entry in $pids; do
    h=${entry%%:*}
    pid=${entry#*:}
    if wait "$pid"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$LOGS/$h.log")
        cov=$(grep -o 'cov: [0-9]*' "$LOGS/$h.log" | tail -1)
        echo "fuzz_$h: ok, ${runs:-?} inputs in ${SECONDS_EACH}s, $cov"
    else
        echo "fuzz_$h: FAILED (log: $LOGS/$h.log)"
        grep -E 'zlfuzz: property broken|ERROR: |runtime error|SUMMARY|Test unit written' \
            "$LOGS/$h.log" | head -20
        failed="$failed $h"
    fi
done
if [ -n "$failed" ]; then
    echo "fuzzers that failed:$failed"
    exit 1
fi
