#!/bin/bash
# The sub-commands that only list print their list and nothing else: no
# server start-up log lines ("Starting log ...", "Listening for connections
# on ..."), no state folder made, nothing left in the temporary folder.
#   - drivers: both drivers; with a device ID, the driver for it (the
#     maker ZL with PCL among the commands, in either spelling of the
#     keys), and none for another maker or a ZL printer without PCL;
#   - printers with no server: one line saying so, and no server started.
# As root and as the account nobody (whose default state folder is below
# its home folder, so a folder made there shows). And a printer whose
# driver's PPD is not installed: `add` says which file it looked for and
# that ZL_PPD_DIR names another folder.
#
# Usage: printer_app_list_test.sh <source folder> <build folder>
set -u
SRC=$(cd "$1" && pwd) || exit 1
BUILD=$(cd "$2" && pwd) || exit 1
. "$SRC/tests/system/lib/printer_app_prologue.sh" printer_app_list
app_test_folder --open list

DRIVERS='zl_color_laser "ZL Color Laser" "MFG:ZL;MDL:Color Laser;CMD:PJL,PCL;"
zl_color_laser_dithered "ZL Color Laser, dithered" ""'

# run <who> <name> <arguments...>: out/<name>.out, .err, .status; HOME and
# TMPDIR private, so that anything the command leaves shows.
run() {
    local who=$1 name=$2
    shift 2
    mkdir -p "$T/$name/home" "$T/$name/tmp"
    local -a prefix=()
    if [ "$who" = nobody ]; then
        chown -R nobody "$T/$name"
        prefix=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    # (The sanitizer build would report PAPPL's allocations left at exit.)
    (cd "$T/$name" && env -u XDG_CONFIG_HOME HOME="$T/$name/home" TMPDIR="$T/$name/tmp" \
        ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
        timeout 60 "${prefix[@]}" "$APP" "$@" > "$T/$name.out" 2> "$T/$name.err")
    echo $? > "$T/$name.status"
}
left() {  # <name>: what the command left in its home and temporary folder
    # (libcups makes its per-user folder ~/.cups for any program it runs in)
    (cd "$T/$1" && find home tmp -mindepth 1 -not -path 'home/.cups' -not -path 'home/.cups/*' |
        sort | tr '\n' ' ')
}

whos=(root)
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1 && id nobody >/dev/null 2>&1 &&
    setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$APP"; then
    whos+=(nobody)
fi
for who in "${whos[@]}"; do
    run "$who" "drivers-$who" drivers
    [ "$(cat "$T/drivers-$who.status")" = 0 ] || bad "$who: drivers: exit status $(cat "$T/drivers-$who.status")"
    [ "$(cat "$T/drivers-$who.out")" = "$DRIVERS" ] || bad "$who: drivers printed: $(cat "$T/drivers-$who.out")"
    [ ! -s "$T/drivers-$who.err" ] || bad "$who: drivers wrote to standard error: $(head -n 3 "$T/drivers-$who.err")"
    [ -z "$(left "drivers-$who")" ] || bad "$who: drivers left $(left "drivers-$who")"

    run "$who" "device-id-$who" drivers -o 'device-id=MFG:ZL;CMD:PJL,PCL;'
    [ "$(cat "$T/device-id-$who.out")" = "$(echo "$DRIVERS" | head -n 1)" ] ||
        bad "$who: drivers for a device ID printed: $(cat "$T/device-id-$who.out")"
    [ ! -s "$T/device-id-$who.err" ] || bad "$who: drivers -o device-id wrote: $(head -n 3 "$T/device-id-$who.err")"
done

# The driver the auto-add callback picks for a device ID: "DEVICE-ID|DRIVER"
# (none: nothing printed).
for row in "MFG:ZL;MDL:Color Laser;CMD:PJL,PCL;|zl_color_laser" \
    "MANUFACTURER:ZL;MODEL:Other Model;COMMAND SET:PCL;|zl_color_laser" \
    "MFG:Other;CMD:PJL,PCL;|" "MFG:ZL;CMD:POSTSCRIPT;|" "MFG:ZL;|"; do
    id=${row%%|*} driver=${row#*|}
    run root auto-add drivers -o "device-id='$id'"
    expected=
    [ -n "$driver" ] && expected=$(grep "^$driver " <<< "$DRIVERS")
    [ "$(cat "$T/auto-add.status")" = 0 ] && [ "$(cat "$T/auto-add.out")" = "$expected" ] ||
        bad "drivers for the device ID $id: status $(cat "$T/auto-add.status"), printed: $(cat "$T/auto-add.out") (${driver:-no driver} expected)"
done

# printers with no server, as nobody: PAPPL tries nobody's local socket,
# then root's, so neither may have a server (of another test or of the
# machine) for the check.
if [[ " ${whos[*]} " == *" nobody "* ]] && [ ! -e "/tmp/zl-printer-app$(id -u nobody).sock" ] &&
    [ ! -e /run/zl-printer-app.sock ]; then
    run nobody printers printers
    [ "$(cat "$T/printers.status")" != 0 ] || bad "printers with no server: exit status 0"
    [ "$(cat "$T/printers.err")" = 'zl-printer-app: No server is running (start one with "zl-printer-app server").' ] ||
        bad "printers with no server wrote: $(head -n 5 "$T/printers.err")"
    [ ! -s "$T/printers.out" ] || bad "printers with no server printed: $(head -n 3 "$T/printers.out")"
    [ -z "$(left printers)" ] || bad "printers with no server left $(left printers)"
    [ ! -e "/tmp/zl-printer-app$(id -u nobody).sock" ] || bad "printers started a server"
else
    echo "printers: not checked (no account nobody, or a server runs on its or root's local socket)"
fi

# A driver whose PPD is not in the PPD folder.
rm -f "$T/ppd/ZLColorLaser-Dither.ppd"
app_start
out=$(ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 timeout 30 "$APP" add -u "ipp://127.0.0.1:$APP_PORT" -d nodither -m zl_color_laser_dithered \
    -v "file://$T/out" 2>&1) && bad "add with a missing PPD succeeded: $out"
expected="Driver 'zl_color_laser_dithered' needs the PPD file \"$T/ppd/ZLColorLaser-Dither.ppd\", which cannot be read (No such file or directory); the setting ZL_PPD_DIR names another folder of PPDs."
echo "$out" | grep -qF "$expected" || bad "add with a missing PPD said: $out"
# The other driver's printer is made as before.
app_add office zl_color_laser
app_stop

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "listing sub-commands: ${whos[*]}: only their lists"
