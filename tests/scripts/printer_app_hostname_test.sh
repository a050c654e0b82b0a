#!/bin/bash
# The server option "server-hostname" names the server's host (URIs, the
# Host: names it answers to) and nothing else: the machine's host name and /etc/hostname stay as they were.
# The test runs in a host-name and mount namespace of its own (a copy of
# /etc/hostname bound over it), so that a server that did rename the machine
# renames only the namespace.
#
# Usage: printer_app_hostname_test.sh <source-dir> <build-dir>

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
failures=0
T=

log() { echo "printer_app_hostname: $*"; }
bad() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
die() {
    echo "FAIL: $*" >&2
    exit 1
}

if [ ! -x "$BUILD/zl-printer-app" ]; then
    echo "printer_app_hostname: zl-printer-app is not built (no PAPPL): skipped"
    exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "printer_app_hostname: needs root (a host-name namespace): skipped"
    exit 77
fi
if [ -z "${ZL_HOSTNAME_INSIDE:-}" ]; then
    if ! unshare --mount --uts --propagation private true 2>/dev/null; then
        echo "printer_app_hostname: no host-name namespace can be made here: skipped"
        exit 77
    fi
    ZL_HOSTNAME_INSIDE=1 exec unshare --mount --uts --propagation private bash "$0" "$@"
fi

cleanup() {
    app_stop
    [ -n "$T" ] && [ -z "${ZL_APP_KEEP:-}" ] && rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

T=$(mktemp -d /tmp/zl-printer-app-hostname.XXXXXX) || die "no temporary folder"
chmod 755 "$T"
echo zl-machine-name > "$T/hostname"
mount --bind "$T/hostname" /etc/hostname || die "no private /etc/hostname"
hostname zl-machine-name
. "$SRC/tests/scripts/printer_app_lib.sh"

app_start -o server-hostname=printers.zl.example
app_add hn zl_color_laser
log "zl-printer-app $APP_PID on 127.0.0.1:$APP_PORT"

# PAPPL takes a request whose Host: header is a name only when it is the
# system's host name (or "localhost", or ends in ".local").
host_status() {
    curl -s -o /dev/null -w '%{http_code}' --max-time 10 -H "Host: $1:$APP_PORT" \
        "http://127.0.0.1:$APP_PORT/"
}
[ "$(host_status printers.zl.example)" = 200 ] ||
    bad "a request to printers.zl.example is refused ($(host_status printers.zl.example))"
[ "$(host_status other.zl.example)" = 400 ] ||
    bad "a request to another name is not refused ($(host_status other.zl.example))"
[ "$(hostname)" = zl-machine-name ] || bad "the machine's host name became \"$(hostname)\""
[ "$(cat /etc/hostname)" = zl-machine-name ] ||
    bad "/etc/hostname became \"$(cat /etc/hostname)\""

log "$failures failures"
[ "$failures" -eq 0 ]
