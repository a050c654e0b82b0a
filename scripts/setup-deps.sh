#!/bin/sh
# Installs what building, testing, packaging and running the filter and the
# printer application need on Debian 12 (PAPPL, CUPS's IPP test tools,
# Chromium and a Japanese font for the web page test, Python for its
# DevTools client, curl and iproute2 for the access test, groff and man-db
# for the manual pages' check, lintian for the package's), and generates
# the locales of the translated PPDs' tests (ja_JP.UTF-8, de_DE.UTF-8,
# fr_FR.UTF-8). Run as root (or with sudo); does nothing when
# everything is present.
set -e
PACKAGES="build-essential cmake pkg-config libcups2-dev libcupsimage2-dev \
libgtest-dev libbenchmark-dev libicu-dev libpng-dev libjpeg-dev cups cups-filters \
ghostscript poppler-utils clang libclang-rt-14-dev dpkg-dev file locales \
libpappl-dev cups-ipp-utils chromium fonts-ipafont-gothic python3 curl iproute2 \
groff-base man-db lintian"
LOCALES="ja_JP.UTF-8 de_DE.UTF-8 fr_FR.UTF-8"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# `locale -a` names them in lower case without the dash: ja_JP.utf8.
installed_locales=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '-')
missing_locales=""
for l in $LOCALES; do
    name=$(echo "$l" | tr 'A-Z' 'a-z' | tr -d '-')
    echo "$installed_locales" | grep -qx "$name" || missing_locales="$missing_locales $l"
done
[ -z "$missing" ] && [ -z "$missing_locales" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        exec sudo "$0" "$@"
    fi
    echo "setup-deps: missing packages:${missing:- none}; missing locales:${missing_locales:- none}" \
        "(run as root to install them)" >&2
    exit 1
fi
if [ -n "$missing" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends $missing
fi
if [ -n "$missing_locales" ]; then
    # Debian's way: the locale named (uncommented) in /etc/locale.gen, then
    # locale-gen builds every locale named there.
    for l in $missing_locales; do
        if grep -qE "^# *$l UTF-8\$" /etc/locale.gen; then
            sed -i -E "s/^# *($l UTF-8)\$/\\1/" /etc/locale.gen
        elif ! grep -qx "$l UTF-8" /etc/locale.gen; then
            echo "$l UTF-8" >> /etc/locale.gen
        fi
    done
    locale-gen
fi
