#!/bin/bash
# The printer application as its README describes it, on loopback only:
#  - bad images (a PNG or JPEG wider than the image limit, one cut short, a
#    corrupt one) end their job aborted with document-unprintable-error and
#    the reason in job-state-message, within a bounded wait; the printer
#    prints the next job, and good PNG and JPEG documents print;
#
# Usage: printer_app_docs_test.sh <source-dir> <build-dir>

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
failures=0
T=

log() { echo "printer_app_docs: $*"; }
bad() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
die() {
    echo "FAIL: $*" >&2
    [ -n "$T" ] && [ -f "$T/app.log" ] && { echo "---- last log lines:" >&2; tail -n 40 "$T/app.log" >&2; }
    exit 1
}

if [ ! -x "$BUILD/zl-printer-app" ]; then
    echo "printer_app_docs: zl-printer-app is not built (no PAPPL): skipped"
    exit 77
fi

cleanup() {
    app_stop
    if [ -n "$T" ] && [ -z "${ZL_APP_KEEP:-}" ]; then
        rm -rf "$T"
    elif [ -n "$T" ]; then
        echo "printer_app_docs: kept $T" >&2
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

T=$(mktemp -d /tmp/zl-printer-app-docs.XXXXXX) || die "no temporary folder"
. "$SRC/tests/scripts/printer_app_lib.sh"

app_start
app_add color zl_color_laser
app_add dither zl_color_laser_dithered
log "zl-printer-app $APP_PID on 127.0.0.1:$APP_PORT"

# ---------------------------------------------------------------------------
# Images. PAPPL 1.3's own PNG filter never returns from the first two PNGs
# below (its job logs without end); the waits are bounded.

python3 - "$T/docs" <<'EOF' || die "the PNG documents were not written"
import struct, sys, zlib
folder = sys.argv[1]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def png(width, height, rows, colour=2):
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
w, h = 300, 200
good = png(w, h, b"".join(b"\0" + bytes(v for x in range(w) for v in (x % 256, y % 256, 128)) for y in range(h)))
open(folder + "/good.png", "wb").write(good)
open(folder + "/gray.png", "wb").write(png(w, h, b"".join(b"\0" + bytes(x % 256 for x in range(w)) for y in range(h)), 0))
open(folder + "/cut.png", "wb").write(good[:len(good) // 2])
# A wrong checksum in the image data.
bad = bytearray(good)
bad[-20] ^= 0xff
open(folder + "/corrupt.png", "wb").write(bytes(bad))
# 16,385 x 1 pixels in 128 bytes.
open(folder + "/wide.png", "wb").write(png(16385, 1, b"\0" + b"\xff" * 3 * 16385))
EOF
G="gs -q -dSAFER -dBATCH -dNOPAUSE"
$G -sDEVICE=jpeg -g300x200 -r72 -o "$T/docs/good.jpg" -c '1 0 0 setrgbcolor 0 0 100 100 rectfill showpage' ||
    die "gs failed"
$G -sDEVICE=jpeg -g16385x2 -r72 -o "$T/docs/wide.jpg" -c showpage || die "gs failed"
size=$(stat -c %s "$T/docs/good.jpg")
head -c $((size / 2)) "$T/docs/good.jpg" > "$T/docs/cut.jpg"
# A marker in the middle of the image data.
python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); i = d.find(b"\xff\xda") + 300
open(sys.argv[2], "wb").write(d[:i] + b"\xff\xd3" + d[i:])' "$T/docs/good.jpg" "$T/docs/corrupt.jpg" ||
    die "the corrupt JPEG was not written"
printf 'not an image at all\n' > "$T/docs/text.png"

# expect_end PRINTER NAME STATE MESSAGE-PATTERN REASON ID
expect_end() {
    local printer=$1 name=$2 state=$3 pattern=$4 reason=$5 id=$6
    if [ -z "$id" ]; then
        bad "$name: the job was not accepted"
        return 1
    fi
    wait_job "$printer" "$id" 30 || { bad "$name: job $id did not end within 30 s"; return 1; }
    [ "$JOB_STATE" = "$state" ] || bad "$name: job $id is $JOB_STATE ($JOB_MESSAGE), not $state"
    grep -qE "$pattern" <<< "$JOB_MESSAGE" || bad "$name: job $id says \"$JOB_MESSAGE\""
    grep -q "$reason" <<< "$JOB_REASONS" || bad "$name: job $id has reasons $JOB_REASONS, not $reason"
    log "$name: $JOB_STATE, \"$JOB_MESSAGE\" ($JOB_REASONS)"
}

while read -r file format pattern; do
    expect_end color "$file" aborted "$pattern" document-unprintable-error \
        "$(submit color "bad-$file" "$format" "$T/docs/$file")"
done <<'EOF'
wide.png image/png ^The\ PNG\ image\ is\ too\ large\ to\ print\ \(16385x1\ pixels;
cut.png image/png ^The\ PNG\ image\ cannot\ be\ read:
corrupt.png image/png ^The\ PNG\ image\ cannot\ be\ read:\ IDAT:
text.png image/png ^The\ PNG\ image\ cannot\ be\ read:
wide.jpg image/jpeg ^The\ JPEG\ image\ is\ too\ large\ to\ print\ \(16385x2\ pixels;
cut.jpg image/jpeg ^The\ JPEG\ image\ cannot\ be\ read:
corrupt.jpg image/jpeg ^The\ JPEG\ image\ cannot\ be\ read:
EOF
# The refused images left no endless log behind them.
log_size=$(stat -c %s "$T/app.log")
[ "$log_size" -lt 5000000 ] || bad "the log holds $log_size bytes after the bad images"

# Good images print on both printers, after the bad ones.
for printer in color dither; do
    for doc in good.png:image/png gray.png:image/png good.jpg:image/jpeg; do
        file=${doc%%:*}
        name="$printer-${file/./-}"
        expect_end "$printer" "$name" completed '.*' '' \
            "$(submit "$printer" "$name" "${doc#*:}" "$T/docs/$file")" || continue
        out=$(ls "$T"/out/*"$name".prn 2>/dev/null | head -n 1)
        if [ -z "$out" ] || ! "$BUILD/zlpcl-inspect" list "$out" > "$T/$name.list" 2>&1; then
            bad "$name: no printable stream (${out:-no file})"
        fi
    done
done

kill -0 "$APP_PID" 2>/dev/null || bad "the application is no longer running"
echo "printer_app_docs: $failures failures"
[ "$failures" -eq 0 ]
