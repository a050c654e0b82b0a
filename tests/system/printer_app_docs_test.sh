#!/bin/bash
# The printer application as its README describes it, on loopback only:
#  - bad images (a PNG or JPEG wider than the image limit, one cut short, a
#    corrupt one) end their job aborted with document-unprintable-error and
#    the reason in job-state-message, within a bounded wait; the printer
#    prints the next job, and good PNG and JPEG documents print;
#  - a PWG raster document cut short, sent with Print-Job: its client gets
#    the answer (job id and state) when the document ends, the job is
#    aborted with the reason, the next raster job prints;
#  - both printers announce pwg-raster-document-sheet-back (the dithered one
#    has no duplex);
#  - "printers -u URI" asks the server named (and fails cleanly for a port
#    without one); "devices" without an Avahi daemon lists and ends (status
#    0, "DNS-SD is off"); "submit -n 2" prints two copies (and an image's
#    copies are made once);
#  - a file:///FOLDER device writes every job into a file of its own
#    (<job-id>-<job name>.prn), two jobs of one name included;
#
# Usage: printer_app_docs_test.sh <source-dir> <build-dir>

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
. "$SRC/tests/system/lib/printer_app_prologue.sh" printer_app_docs

app_test_folder docs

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

# ---------------------------------------------------------------------------
# A PWG raster document cut short, sent with Print-Job: the client gets its
# answer (the job's id) when the document ends, and the job ends aborted.
# The answer used to come only when the client gave up (ipptool waits 30 s
# at most for it here, the test's bound).

"$RASTERGEN" --pwg --letter --dpi 300 --pattern bars "$T/docs/letter300.pwg" || die "zlrastergen failed"
head -c 2500 "$T/docs/letter300.pwg" > "$T/docs/cut.pwg"
cat > "$T/req/cut.test" <<'EOF'
{
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name alice
  ATTR name job-name cut-print-job
  ATTR mimeMediaType document-format image/pwg-raster
  FILE $filename
  STATUS successful-ok
  EXPECT job-id
  EXPECT job-state
}
EOF
started=$(date +%s%N)
for _ in $(seq 1 100); do
    timeout 60 ipptool -T 30 -tv -f "$T/docs/cut.pwg" "$(printer_uri color)" "$T/req/cut.test" > "$T/cut.out" 2>&1
    grep -q 'status-code = server-error-busy' "$T/cut.out" || break
    sleep 0.2
done
log "Print-Job of a cut raster document: answered after $((($(date +%s%N) - started) / 1000000)) ms"
id=$(sed -n 's/^ *job-id (integer) = \([0-9]*\)$/\1/p' "$T/cut.out" | head -n 1)
if [ -z "$id" ]; then
    bad "Print-Job of a cut PWG raster document: no answer ($(grep -m 3 -E 'FAIL|status-code|EXPECTED|Unable' "$T/cut.out" | tr '\n' ' '))"
else
    expect_end color "Print-Job of a cut raster" aborted '^Page 1: raster data ends early \([0-9]+ of [0-9]+ bytes\)$' \
        document-format-error "$id"
    # The printer takes the next raster job.
    expect_end color "raster after the cut one" completed '.*' '' \
        "$(submit color after-cut image/pwg-raster "$T/docs/letter300.pwg")"
fi

# ---------------------------------------------------------------------------
# The back side of a sheet is named by both printers, duplex or not.

cat > "$T/req/sheet-back.test" <<'EOF'
{
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes pwg-raster-document-sheet-back,sides-supported
  STATUS successful-ok
  EXPECT pwg-raster-document-sheet-back OF-TYPE keyword IN-GROUP printer-attributes-tag COUNT 1 WITH-VALUE "/^(normal|flipped|rotated|manual-tumble)$/"
}
EOF
for printer in color dither; do
    timeout 30 ipptool -t "$(printer_uri $printer)" "$T/req/sheet-back.test" > "$T/sheet-back-$printer.out" 2>&1 ||
        bad "$printer: pwg-raster-document-sheet-back is not announced: $(grep -A3 FAIL "$T/sheet-back-$printer.out")"
done

# ---------------------------------------------------------------------------
# Sub-commands, as the README shows them.

run_app() {  # run_app NAME ARGS...: the status in RC, the output in $T/NAME.out and .err
    local name=$1
    shift
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 timeout 60 "$APP" "$@" \
        > "$T/$name.out" 2> "$T/$name.err" < /dev/null
    RC=$?
}

run_app printers printers -u "ipp://127.0.0.1:$APP_PORT"
if [ "$RC" -ne 0 ] || [ "$(sort "$T/printers.out" | tr '\n' ' ')" != "color dither " ]; then
    bad "printers -u: status $RC, printers \"$(tr '\n' ' ' < "$T/printers.out")\" $(cat "$T/printers.err")"
fi
unused=$(free_port)
run_app printers-none printers -u "ipp://127.0.0.1:$unused"
[ "$RC" -eq 1 ] && grep -q "Unable to connect to server at '127.0.0.1:$unused'" "$T/printers-none.err" ||
    bad "printers -u with no server: status $RC, \"$(cat "$T/printers-none.err")\""

# drivers lists the two drivers and nothing else: no log lines, no state
# folder of its own (a fresh HOME shows one), no listener.
mkdir -p "$T/home"
HOME=$T/home run_app drivers drivers
if [ "$RC" -ne 0 ] || [ "$(cut -d ' ' -f 1 "$T/drivers.out" | tr '\n' ' ')" != "zl_color_laser zl_color_laser_dithered " ] ||
    [ -s "$T/drivers.err" ] || [ -n "$(ls -A "$T/home")" ]; then
    bad "drivers: status $RC, \"$(cat "$T/drivers.out" "$T/drivers.err")\", home: $(ls -A "$T/home")"
fi

# devices without an Avahi daemon, in network and mount namespaces of its
# own (PAPPL's SNMP search broadcasts on every interface; a running Avahi
# daemon's socket is hidden under a tmpfs).
if [ "$(id -u)" -eq 0 ] && unshare -n -m true 2> /dev/null; then
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 timeout 60 unshare -n -m sh -c \
        '[ ! -d /run/avahi-daemon ] || mount -t tmpfs tmpfs /run/avahi-daemon || exit 99
         exec "$0" devices' "$APP" > "$T/devices.out" 2> "$T/devices.err" < /dev/null
    RC=$?
    [ "$RC" -eq 0 ] && grep -q "DNS-SD is off" "$T/devices.err" ||
        bad "devices without DNS-SD: status $RC, \"$(cat "$T/devices.err")\""
else
    log "devices without DNS-SD: skipped (needs root for namespaces of its own)"
fi

# submit -n 2: the job has two copies and its stream two pages.
run_app submit-copies submit -u "ipp://127.0.0.1:$APP_PORT" -d color -n 2 -t copies-two "$T/docs/good.png"
id=$(grep -o '[0-9][0-9]*$' "$T/submit-copies.out" | head -n 1)
if [ "$RC" -ne 0 ] || [ -z "$id" ]; then
    bad "submit -n 2: status $RC, \"$(cat "$T/submit-copies.out" "$T/submit-copies.err")\""
else
    expect_end color "submit -n 2" completed '.*' '' "$id"
    job_attrs color "$id" | grep -q '^ *copies (integer) = 2$' ||
        bad "submit -n 2: job $id has not copies=2 ($(job_attrs color "$id" | grep copies))"
    "$COMPARE" --summary "$(job_output copies-two)" > "$T/copies.sum" 2>&1
    read -r _ pages _ < "$T/copies.sum"
    [ "$pages" = 2 ] || bad "submit -n 2: the stream holds $(cat "$T/copies.sum")"
fi

# Copies of an image through IPP: made once, by the job core.
id=$(submit color jpeg-copies image/jpeg "$T/docs/good.jpg" "integer copies 3")
if expect_end color "JPEG, copies 3" completed '.*' '' "$id"; then
    "$COMPARE" --summary "$(job_output jpeg-copies)" > "$T/jpeg-copies.sum" 2>&1
    read -r _ pages _ < "$T/jpeg-copies.sum"
    [ "$pages" = 3 ] || bad "JPEG, copies 3: the stream holds $(cat "$T/jpeg-copies.sum")"
fi

# ---------------------------------------------------------------------------
# A folder device: a file per job, <job-id>-<job name>.prn.

first=$(submit color same-name image/png "$T/docs/good.png")
expect_end color "same name, first" completed '.*' '' "$first"
second=$(submit color same-name image/jpeg "$T/docs/good.jpg")
expect_end color "same name, second" completed '.*' '' "$second"
for id in $first $second; do
    [ -s "$T/out/$id-same-name.prn" ] || bad "job $id has no output file $id-same-name.prn: $(ls "$T/out")"
done
if [ -s "$T/out/$first-same-name.prn" ] && [ -s "$T/out/$second-same-name.prn" ] &&
    cmp -s "$T/out/$first-same-name.prn" "$T/out/$second-same-name.prn"; then
    bad "jobs $first and $second of one name left the same output"
fi
[ -e "$T/out/same-name.prn" ] && bad "a job wrote the file named after its job name alone"

# The job-start path the server says it takes is the one its jobs take: with
# PAPPL's job entries taken over, every job that printed passed through them.
if grep -q "Job start: each job is handed to PAPPL's processing once" "$T/app.log"; then
    for name in same-name copies-two; do
        id=$(sed -n "s/^.*\[Job \([0-9]*\)\] Created job file \"[^\"]*-$name\.[a-z]*\".*$/\1/p" "$T/app.log" | head -n 1)
        [ -n "$id" ] && grep -q "\[Job $id\] Handed to PAPPL's processing" "$T/app.log" ||
            bad "job $name (${id:-no id}) did not pass through the application's job start"
    done
elif ! grep -q "Job start: PAPPL's own." "$T/app.log"; then
    bad "the log does not say which job-start path the server takes"
fi

kill -0 "$APP_PID" 2>/dev/null || bad "the application is no longer running"
echo "printer_app_docs: $failures failures"
[ "$failures" -eq 0 ]
