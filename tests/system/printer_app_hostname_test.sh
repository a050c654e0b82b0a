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
. "$SRC/tests/system/lib/printer_app_prologue.sh" printer_app_hostname

app_test_need_root "a host-name namespace"
app_test_unshare ZL_HOSTNAME_INSIDE "host-name namespace" "--mount --uts --propagation private" "$@"

app_test_folder --open hostname
echo zl-machine-name > "$T/hostname"
mount --bind "$T/hostname" /etc/hostname || die "no private /etc/hostname"
hostname zl-machine-name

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
