#!/bin/bash
# Device listings without an Avahi daemon: the web page that adds a printer
# (it lists the devices it finds) is served and the server goes on; PAPPL's
# DNS-SD search is left out. The server runs in a mount namespace of its own
# in which a running Avahi daemon's socket is hidden under a tmpfs. (The
# devices sub-command is checked in printer_app_docs_test.)
#
# Usage: printer_app_noavahi_test.sh <source-dir> <build-dir>

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
. "$SRC/tests/system/lib/printer_app_prologue.sh" printer_app_noavahi

app_test_need_root "a mount namespace"
app_test_unshare ZL_NOAVAHI_INSIDE "mount namespace" "--mount --propagation private" "$@"
command -v curl >/dev/null 2>&1 || die "curl is not installed"
[ ! -d /run/avahi-daemon ] || mount -t tmpfs zlnoavahi /run/avahi-daemon || die "the Avahi socket cannot be hidden"

app_test_folder --open noavahi

app_start
log "zl-printer-app $APP_PID on 127.0.0.1:$APP_PORT"

# As root on this host: an administrator.
status=$(curl -s -o "$T/addprinter.html" -w '%{http_code}' --max-time 60 \
    "http://127.0.0.1:$APP_PORT/addprinter")
[ "$status" = 200 ] || bad "the add-printer page: HTTP ${status:-no answer}"
kill -0 "$(app_server_pid)" 2>/dev/null || bad "the add-printer page ended the server"
grep -q 'name="device_uri"' "$T/addprinter.html" || bad "the add-printer page offers no devices field"

log "$failures failures"
[ "$failures" -eq 0 ]
