#!/bin/bash
# The 200-simultaneous-jobs check of tests/system/printer_app_test.sh on its
# own, ROUNDS times, each with a new server (evidence for the job start; not
# a ctest). Every job must complete, each round; prints per round how many
# jobs completed and how often PAPPL started a job twice.
# Usage: scripts/run-printer-app-bulk.sh [BUILD-DIR] [ROUNDS]
set -u
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$SRC/build}" && pwd)
ROUNDS=${2:-3}
BULK=200

round() {
    failures=0 T=
    log() { echo "bulk: $*"; }
    bad() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
    die() { echo "FAIL: $*" >&2; exit 1; }
    trap 'app_stop; [ -n "$T" ] && rm -rf "$T"' EXIT
    T=$(mktemp -d /tmp/zl-printer-app-bulk.XXXXXX) || die "no temporary folder"
    . "$SRC/tests/system/lib/printer_app_lib.sh"
    app_start
    app_add color zl_color_laser
    python3 - "$T/docs" $BULK <<'EOF'
import struct, sys, zlib
folder, count = sys.argv[1], int(sys.argv[2])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
for n in range(1, count + 1):
    w, h = 64, 48
    rows = b"".join(b"\0" + bytes(((x * n) ^ (y * 7 + n)) & 255 for x in range(w * 3)) for y in range(h))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    open("%s/bulk-%d.png" % (folder, n), "wb").write(png)
EOF
    local clients=() client k i id done=0
    for client in $(seq 0 19); do
        (
            for k in $(seq 1 10); do
                i=$((client * 10 + k))
                submit color "bulk-$i" image/png "$T/docs/bulk-$i.png" "enum print-quality 3" > "$T/req/bulk-$i.id"
            done
        ) &
        clients+=($!)
    done
    wait "${clients[@]}"
    for i in $(seq 1 $BULK); do
        id=$(cat "$T/req/bulk-$i.id")
        [ -n "$id" ] || { bad "bulk job $i was not accepted"; continue; }
        wait_job color "$id" 300 || { bad "bulk job $i ($id) did not end"; continue; }
        [ "$JOB_STATE" = completed ] && done=$((done + 1)) || bad "bulk job $i ($id): $JOB_STATE, $JOB_MESSAGE"
    done
    log "round $1: $done of $BULK jobs completed ($(grep -c "Started twice" "$T/app.log") started twice by PAPPL)"
    [ "$failures" -eq 0 ]
}

passed=0
for r in $(seq 1 "$ROUNDS"); do
    (round "$r") && passed=$((passed + 1))
done
echo "bulk: $passed passed, $((ROUNDS - passed)) failed"
[ "$passed" -eq "$ROUNDS" ]
