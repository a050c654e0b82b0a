#!/bin/sh
# Builds the whole test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (ZL_SANITIZE=ON) in build-asan/ (or
# $ASAN_BUILD_DIR) and runs it. The tests that run the filter run the
# sanitized binary, so a fault on any input they feed it fails the test.
set -e
cd "$(dirname "$0")/.."
. ./scripts/build-root.sh
BUILD_DIR=${ASAN_BUILD_DIR:-$ZL_BUILD_ROOT/build-asan}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZL_SANITIZE=ON \
    -DZL_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
# Leaks count as faults too; every report ends the process with a failure.
# An allocation too large for the sanitizer fails as malloc would (null),
# since the code under test must cope with that.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_OPTIONS UBSAN_OPTIONS
cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS"
