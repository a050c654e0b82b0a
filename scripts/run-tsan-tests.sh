#!/bin/sh
# Builds the filter and the tests that run its page pipeline with
# ThreadSanitizer (ZL_SANITIZE_THREAD=ON) in build-tsan/ (or
# $TSAN_BUILD_DIR) and runs them with one and with four worker threads; any
# data race the sanitizer sees fails the run.
set -e
cd "$(dirname "$0")/.."
. ./scripts/build-root.sh
BUILD_DIR=${TSAN_BUILD_DIR:-$ZL_BUILD_ROOT/build-tsan}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZL_SANITIZE_THREAD=ON \
    -DZL_BUILD_BENCH=OFF >/dev/null
TESTS="identity_test streaming_test roundtrip_test dither_e2e_test cancel_test orderedwriter_test
    bandreuse_test photomode_test photowindow_test"
cmake --build "$BUILD_DIR" -j "$JOBS" --target ZLRasterToPCL zldither $TESTS
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:exitcode=66:second_deadlock_stack=1}
export TSAN_OPTIONS
cd "$BUILD_DIR/tests"
for threads in 1 4; do
    for t in $TESTS; do
        echo "== $t (ZL_THREADS=$threads)"
        ZL_THREADS=$threads "./$t" --gtest_brief=1
    done
done
