#!/bin/sh
# Installs what building, testing and running the filter need on Debian 12.
# Run as root (or with sudo); does nothing when everything is present.
set -e
PACKAGES="build-essential cmake pkg-config libcups2-dev libcupsimage2-dev \
libgtest-dev libbenchmark-dev libicu-dev libpng-dev cups cups-filters \
ghostscript poppler-utils clang libclang-rt-14-dev"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        exec sudo "$0" "$@"
    fi
    echo "setup-deps: missing packages:$missing (run as root to install them)" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends $missing
