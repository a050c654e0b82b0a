#!/bin/sh
# Installs the dependencies, builds everything and runs every test.
set -e
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
. ./scripts/build-root.sh
./scripts/build.sh
cd "${BUILD_DIR:-$ZL_BUILD_ROOT/build}"
ctest --output-on-failure -j "$(nproc)"
