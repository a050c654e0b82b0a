#!/bin/sh
# Entry point of the Debian package's check (CI's last stage): builds the
# package, installs, uses, removes and purges it on this machine, as root.
# The check itself is tests/system/package_check.sh.
#
# Usage: check-package.sh [<package>.deb]
exec bash "$(dirname "$0")/../tests/system/package_check.sh" "$@"
