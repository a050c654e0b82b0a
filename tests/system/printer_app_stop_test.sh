#!/bin/bash
# The printer application stopped while a job prints and others wait, by
# SIGTERM and by Shutdown-All-Printers ("zl-printer-app shutdown"): the server ends within seconds
# (PAPPL alone waits up to a minute for every queued job, then deletes its
# objects under the job threads), the printing job's stream ends cleanly
# (with the universal exit), and after the next start the waiting jobs print
# and the interrupted one prints again, whole. Prints the stop's time.
#
# Usage: printer_app_stop_test.sh <source-dir> <build-dir>

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
. "$SRC/tests/system/lib/printer_app_prologue.sh" printer_app_stop

app_test_folder stop
UEL=$'\x1b%-12345X'

# A long job (12 pages at 600 dpi) and two short ones.
{
    echo '%!PS'
    for p in $(seq 1 12); do
        echo "/Helvetica findfont 40 scalefont setfont 0 0 1 setrgbcolor 72 72 400 600 rectfill"
        echo "0 setgray 100 700 moveto (page $p) show showpage"
    done
} > "$T/docs/long.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o "$T/docs/long.pdf" "$T/docs/long.ps" ||
    die "gs failed"
"$RASTERGEN" --pwg --letter --dpi 300 --pattern text "$T/docs/short.pwg" || die "zlrastergen failed"
python3 - "$T/docs/short.png" <<'EOF'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
w, h = 120, 80
rows = b"".join(b"\0" + bytes((x + y) & 255 for x in range(w * 3)) for y in range(h))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
EOF

cat > "$T/req/shutdown.test" <<'END'
{
  OPERATION Shutdown-All-Printers
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri system-uri $uri
  ATTR name requesting-user-name root
  STATUS successful-ok
}
END

job_state() {
    job_attrs "$1" "$2" | sed -n 's/^ *job-state (enum) = //p' | head -n 1
}

app_start
app_add color zl_color_laser
for how in sigterm shutdown; do
    long=$(submit color "$how-long" application/pdf "$T/docs/long.pdf" "enum print-quality 5")
    [ -n "$long" ] || die "$how: the long job was not accepted"
    for _ in $(seq 1 600); do
        [ "$(job_state color "$long")" = processing ] && [ -s "$(job_output "$how-long")" ] && break
        sleep 0.1
    done
    [ "$(job_state color "$long")" = processing ] || die "$how: the long job does not print"
    w1=$(submit color "$how-wait1" image/png "$T/docs/short.png")
    w2=$(submit color "$how-wait2" image/png "$T/docs/short.png")
    [ -n "$w1" ] && [ -n "$w2" ] || die "$how: the waiting jobs were not accepted"
    [ "$(job_state color "$w1")" = pending ] || bad "$how: the first waiting job is $(job_state color "$w1"), not pending"
    server=$(app_server_pid)
    start=$(date +%s.%N)
    if [ $how = sigterm ]; then
        kill -TERM "$server"
    else
        # What "zl-printer-app shutdown" sends (it talks to the local socket,
        # which every server of a parallel test run shares: not used here).
        timeout 30 ipptool -t "ipp://127.0.0.1:$APP_PORT/ipp/system" "$T/req/shutdown.test" \
            > "$T/req/shutdown.out" 2>&1 || bad "$how: Shutdown-All-Printers failed: $(cat "$T/req/shutdown.out")"
    fi
    for _ in $(seq 1 600); do
        kill -0 "$server" 2>/dev/null || break
        sleep 0.05
    done
    end=$(date +%s.%N)
    if kill -0 "$server" 2>/dev/null; then
        bad "$how: the server still runs 30 s after the stop"
    else
        seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
        log "$how with 1 job printing and 2 waiting: the server ended after $seconds s"
        awk -v s="$seconds" 'BEGIN { exit !(s < 10) }' || bad "$how: the stop took $seconds s"
    fi
    wait "$APP_PID" 2>/dev/null
    APP_PID=
    [ "$(tail -c 9 "$(job_output "$how-long")")" = "$UEL" ] ||
        bad "$how: the interrupted job's stream does not end with the universal exit"
    cp "$(job_output "$how-long")" "$T/$how-cut.prn"

    app_start
    for id in "$w1" "$w2" "$long"; do
        wait_job color "$id" 300 || { bad "$how: job $id did not end after the restart"; continue; }
        [ "$JOB_STATE" = completed ] || bad "$how: job $id is $JOB_STATE after the restart: $JOB_MESSAGE"
    done
    for name in wait1 wait2; do
        "$COMPARE" --summary "$(job_output "$how-$name")" > "$T/$name.sum" 2>&1 ||
            bad "$how: the waiting job $name's stream does not decode: $(head -c 300 "$T/$name.sum")"
    done
    "$COMPARE" --summary "$(job_output "$how-long")" > "$T/long.sum" 2>&1 ||
        bad "$how: the reprinted job's stream does not decode: $(head -c 300 "$T/long.sum")"
    read -r name pages rest < "$T/long.sum"
    [ "$pages" = 12 ] || bad "$how: the reprinted job has $pages pages, not 12"
    "$COMPARE" --summary "$T/$how-cut.prn" > "$T/cut.sum" 2>&1 ||
        bad "$how: the interrupted stream does not decode: $(head -c 300 "$T/cut.sum")"
    read -r name pages rest < "$T/cut.sum"
    log "$how: the interrupted stream ended cleanly after $pages of 12 pages; printed again whole after the restart"
done

echo "printer_app_stop: $failures failures"
[ "$failures" -eq 0 ]
