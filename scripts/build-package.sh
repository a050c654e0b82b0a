#!/bin/sh
# Builds the Debian package of the driver into build-pkg/package/ (or
# $PKG_BUILD_DIR/package/) and prints its path on the last line: a release
# build without tests and benchmarks, installed below /usr, packaged by
# CPack's DEB generator (install/Package.cmake).
#
#   ./scripts/build-package.sh
#   sudo apt-get install ./build-pkg/package/printer-driver-zlrastertopcl_1.0.0_amd64.deb
set -e
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
. ./scripts/build-root.sh
BUILD_DIR=${PKG_BUILD_DIR:-$ZL_BUILD_ROOT/build-pkg}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DZL_BUILD_TESTS=OFF -DZL_BUILD_BENCH=OFF -DZL_INSTALL_SAMPLE_PLUGIN=OFF $CMAKE_ARGS >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
rm -f "$BUILD_DIR"/package/*.deb
(cd "$BUILD_DIR" && cpack -G DEB) >"$BUILD_DIR/cpack.log" 2>&1 || {
    cat "$BUILD_DIR/cpack.log" >&2
    echo "build-package: cpack failed" >&2
    exit 1
}
set -- "$BUILD_DIR"/package/*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "build-package: cpack made no single package in $BUILD_DIR/package" >&2
    exit 1
fi
echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
