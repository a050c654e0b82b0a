#!/bin/sh
# Configures and builds the project into build/ (or $BUILD_DIR); arguments
# name the targets to build (all when none).
set -e
cd "$(dirname "$0")/.."
. ./scripts/build-root.sh
BUILD_DIR=${BUILD_DIR:-$ZL_BUILD_ROOT/build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} $CMAKE_ARGS >/dev/null
if [ $# -gt 0 ]; then
    for target in "$@"; do set -- "$@" --target "$target"; shift; done
fi
cmake --build "$BUILD_DIR" -j "$JOBS" "$@"
