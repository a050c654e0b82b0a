#!/bin/bash
# The printer application against AppSocket printers that misbehave, on
# loopback only: zl-test-printer (tools/testprinter) records what each
# connection brings; for every case the bytes the printer received are
# held against the job's state, reasons and job-impressions-completed.
#
#  - a printer that reads: the job is completed and the printer got exactly
#    the stream a file:// device gets (also while it sends status bytes back);
#    queued jobs come one connection each;
#  - a printer that reads slowly (slower than the device timeout would allow
#    a stalled one): completed, every byte there;
#  - a printer that accepts and never reads: small jobs are aborted after the
#    device timeout, not completed, with no impression counted; the printer
#    shows offline until a job goes through again;
#  - a printer that closes mid-job: aborted, no impression counted;
#  - a printer that refuses connections: the job waits (printer stopped) and
#    Cancel-Job ends it; one that refuses a queued job's connection after
#    the first job: that job is aborted after the device timeout;
#  - a printer that stops reading in the middle of a big job: Cancel-Job
#    ends the blocked job long before the device timeout, and the printer
#    sees its connection reset.
#
# Usage: printer_app_device_test.sh <source-dir> <build-dir>

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
. "$SRC/tests/system/lib/printer_app_prologue.sh" printer_app_device
PRINTER_PIDS=()

TESTPRINTER=$BUILD/zl-test-printer
[ -x "$TESTPRINTER" ] || die "$TESTPRINTER is not built"

printers_stop() {
    local pid
    for pid in "${PRINTER_PIDS[@]}"; do
        kill -TERM "$pid" 2>/dev/null
    done
    for pid in "${PRINTER_PIDS[@]}"; do
        wait "$pid" 2>/dev/null
    done
    PRINTER_PIDS=()
}
test_cleanup() {
    app_stop
    printers_stop
}
app_test_folder device test_cleanup

# printer_start NAME [PORT] -- MODE OPTIONS...: a test printer recording into
# $T/p/NAME; sets PPORT (and PPID_LAST).
printer_start() {
    local name=$1 port=$2
    shift 2
    mkdir -p "$T/p/$name"
    rm -f "$T/p/$name.port"
    "$TESTPRINTER" --port "$port" --port-file "$T/p/$name.port" --folder "$T/p/$name" "$@" \
        2> "$T/p/$name.err" &
    PPID_LAST=$!
    PRINTER_PIDS+=("$PPID_LAST")
    for _ in $(seq 1 100); do
        [ -s "$T/p/$name.port" ] && break
        kill -0 "$PPID_LAST" 2>/dev/null || die "zl-test-printer $name did not start: $(cat "$T/p/$name.err")"
        sleep 0.1
    done
    PPORT=$(cat "$T/p/$name.port") || die "zl-test-printer $name gave no port"
}
printer_kill() {  # printer_kill PID: ends one test printer
    kill -TERM "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

# received NAME N: the bytes of the printer's connection N ("" if none).
received() { [ -f "$T/p/$1/job-$2.prn" ] && stat -c %s "$T/p/$1/job-$2.prn"; }

# job_value PRINTER ID ATTRIBUTE
job_value() {
    job_attrs "$1" "$2" | sed -n "s/^ *$3 ([a-zA-Z0-9 ]*) = //p" | head -n 1
}

cat > "$T/req/printer.test" <<'EOF'
{
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes printer-state,printer-state-reasons
  STATUS successful-ok
}
EOF
printer_attr() {  # printer_attr PRINTER ATTRIBUTE
    timeout 30 ipptool -tv "$(printer_uri "$1")" "$T/req/printer.test" 2>&1 |
        sed -n "s/^ *$2 ([a-zA-Z0-9 ]*) = //p" | head -n 1
}
cancel_job() { job_request Cancel-Job "$1" "$2" > /dev/null; }
for op in Pause-Printer Resume-Printer; do
    cat > "$T/req/$op.test" <<EOF
{
  OPERATION $op
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name alice
  STATUS successful-ok
}
EOF
done
printer_op() {  # printer_op PRINTER Pause-Printer|Resume-Printer
    timeout 30 ipptool -t "$(printer_uri "$1")" "$T/req/$2.test" > "$T/req/$2.out" 2>&1 ||
        bad "$2 $1 failed: $(tail -n 5 "$T/req/$2.out")"
}

# expect PRINTER ID CASE STATE IMPRESSIONS MESSAGE-PATTERN: the job ended so.
expect() {
    local printer=$1 id=$2 name=$3 state=$4 imp=$5 pattern=$6
    if [ -z "$id" ]; then
        bad "$name: the job was not accepted"
        return 1
    fi
    if ! wait_job "$printer" "$id" 90; then
        bad "$name: job $id did not end"
        return 1
    fi
    local done
    done=$(job_value "$printer" "$id" job-impressions-completed)
    [ "$JOB_STATE" = "$state" ] || bad "$name: job $id is $JOB_STATE ($JOB_MESSAGE, $JOB_REASONS), not $state"
    [ "$done" = "$imp" ] || bad "$name: job $id has job-impressions-completed=$done, not $imp"
    grep -qE -- "$pattern" <<< "$JOB_MESSAGE" || bad "$name: job $id says \"$JOB_MESSAGE\""
    log "$name: $JOB_STATE ($JOB_REASONS), \"$JOB_MESSAGE\", $done impressions"
}

# Documents: one PWG raster page (streamed through the job core) and
# printer-ready data of a small and a large size (sent as it is).
"$RASTERGEN" --pwg --letter --dpi 300 --pattern text "$T/docs/page.pwg" || die "zlrastergen failed"
head -c 1500 /dev/urandom > "$T/docs/small.pcl"
head -c 8000000 /dev/urandom > "$T/docs/large.pcl"
PCL=application/vnd.hp-pcl

# ---------------------------------------------------------------------------
# Device timeout 3 seconds.

app_start -o device-timeout=3
log "zl-printer-app $APP_PID on 127.0.0.1:$APP_PORT, device timeout 3 s"
app_add file zl_color_laser

# A printer that reads, with status bytes coming back: the same stream as
# a file:// device, and the job completed with its page.
printer_start good 0 --mode normal --status '@PJL USTATUS DEVICE CODE=10001'
app_add good zl_color_laser "socket://127.0.0.1:$PPORT"
expect file "$(submit file page image/pwg-raster "$T/docs/page.pwg")" "file:// reference" completed 1 '.'
expect good "$(submit good page image/pwg-raster "$T/docs/page.pwg")" "reading printer, raster" completed 1 '.'
# (zlpcl-compare leaves out the job's date and time.)
if [ -s "$(job_output page)" ] && "$COMPARE" "$(job_output page)" "$T/p/good/job-1.prn" > "$T/page.cmp" 2>&1; then
    log "reading printer: $(received good 1) bytes, the file:// device's stream"
else
    bad "reading printer: got $(received good 1) bytes, not the file:// device's stream: $(head -c 300 "$T/page.cmp")"
fi
# Queued printer-ready jobs: one connection each, each whole.
ids=()
for i in 1 2 3; do
    ids+=("$(submit good "raw-$i" $PCL "$T/docs/small.pcl")")
done
for i in 0 1 2; do
    expect good "${ids[$i]}" "reading printer, queued job $((i + 1))" completed 1 '.'
done
for n in 2 3 4; do
    cmp -s "$T/docs/small.pcl" "$T/p/good/job-$n.prn" ||
        bad "reading printer: connection $n holds $(received good $n) bytes, not the job's 1500"
done

# A slow printer (200 KB a second: 1 MB takes 5 s, longer than the device
# timeout, which counts time without progress): completed, every byte there.
head -c 1000000 /dev/urandom > "$T/docs/medium.pcl"
printer_start slow 0 --mode slow --rate 200000
app_add slow zl_color_laser "socket://127.0.0.1:$PPORT"
expect slow "$(submit slow slow $PCL "$T/docs/medium.pcl")" "slow printer" completed 1 '.'
cmp -s "$T/docs/medium.pcl" "$T/p/slow/job-1.prn" || bad "slow printer: got $(received slow 1) of 1000000 bytes"

# A printer that accepts and never reads: every small job is aborted (the
# kernel took its bytes, the printer nothing), none counted.
printer_start stall 0 --mode stall
STALL_PID=$PPID_LAST STALL_PORT=$PPORT
app_add stall zl_color_laser "socket://127.0.0.1:$PPORT"
expect stall "$(submit stall page image/pwg-raster "$T/docs/page.pwg")" "stalled printer, raster" aborted 0 \
    '^Unable to write print data: the printer took no data for 3 seconds$'
grep -q aborted-by-system <<< "$JOB_REASONS" || bad "stalled printer: reasons $JOB_REASONS"
ids=()
for i in 1 2 3; do
    ids+=("$(submit stall "stall-$i" $PCL "$T/docs/small.pcl")")
done
for i in 0 1 2; do
    expect stall "${ids[$i]}" "stalled printer, queued job $((i + 1))" aborted 0 'took no data for 3 seconds'
done
reasons=$(printer_attr stall printer-state-reasons)
grep -q offline <<< "$reasons" || bad "stalled printer: printer-state-reasons $reasons"
log "stalled printer: printer-state-reasons $reasons"
# The printer is reset (a reading one on the same port): jobs go through and
# the printer's state is clear again.
printer_kill "$STALL_PID"
for n in 1 2 3 4; do
    [ "$(received stall $n)" = 0 ] || bad "stalled printer: connection $n holds $(received stall $n) bytes"
done
printer_start stall2 "$STALL_PORT" --mode normal
expect stall "$(submit stall again $PCL "$T/docs/small.pcl")" "printer back" completed 1 '.'
cmp -s "$T/docs/small.pcl" "$T/p/stall2/job-1.prn" || bad "printer back: got $(received stall2 1) bytes"
reasons=$(printer_attr stall printer-state-reasons)
grep -q offline <<< "$reasons" && bad "printer back: printer-state-reasons still $reasons"
log "printer back: printer-state-reasons $reasons"

# A printer that closes mid-job, in a large job and in a small one.
printer_start closing 0 --mode close-after --bytes 4000
app_add closing zl_color_laser "socket://127.0.0.1:$PPORT"
expect closing "$(submit closing big $PCL "$T/docs/large.pcl")" "printer closing mid-job, large" aborted 0 \
    '^Unable to write print data: the (printer closed|connection to the printer broke)'
expect closing "$(submit closing page image/pwg-raster "$T/docs/page.pwg")" "printer closing mid-job, raster" \
    aborted 0 '^Unable to write print data: the (printer closed|connection to the printer broke)'
for n in 1 2; do
    [ "$(received closing $n)" = 4000 ] || bad "printer closing mid-job: connection $n holds $(received closing $n) bytes"
done

# A printer that stalls the first job and then refuses connections: the
# queued job's own connection is tried within the device timeout, and the
# job aborted. (The printer is paused while both jobs are submitted, so that
# one waits behind the other; PAPPL 1.3 takes the newer one first.)
printer_start once 0 --mode stall --connections 1
app_add once zl_color_laser "socket://127.0.0.1:$PPORT"
printer_op once Pause-Printer
first=$(submit once first $PCL "$T/docs/small.pcl")
second=$(submit once second $PCL "$T/docs/small.pcl")
printer_op once Resume-Printer
expect once "$first" "stalling, then refusing printer, job 1" aborted 0 '.'
messages=$JOB_MESSAGE
expect once "$second" "stalling, then refusing printer, job 2" aborted 0 '.'
messages=$(printf '%s\n%s\n' "$messages" "$JOB_MESSAGE" | sort)
[ "$messages" = $'Unable to write print data: the printer took no data for 3 seconds\nUnable to write print data: unable to connect to the printer' ] ||
    bad "stalling, then refusing printer: the jobs say: $messages"
[ "$(received once 1)" = 0 ] && [ ! -e "$T/p/once/job-2.prn" ] ||
    bad "stalling, then refusing printer: connections hold $(received once 1) and $(received once 2) bytes"

# A printer that refuses connections: the job waits with the printer
# stopped, and Cancel-Job ends it.
printer_start refusing 0 --mode refuse
app_add refusing zl_color_laser "socket://127.0.0.1:$PPORT"
id=$(submit refusing refused $PCL "$T/docs/small.pcl")
state=
for _ in $(seq 1 300); do
    state=$(printer_attr refusing printer-state)
    [ "$state" = stopped ] && break
    sleep 0.2
done
[ "$state" = stopped ] || bad "refusing printer: printer-state is $state"
[ "$(job_value refusing "$id" job-state)" = processing ] ||
    bad "refusing printer: job $id is $(job_value refusing "$id" job-state)"
cancel_job refusing "$id"
expect refusing "$id" "refusing printer, canceled" canceled 0 '.*'
app_stop

# send_queue PORT: the bytes waiting in the send queue of the established
# connection to 127.0.0.1:PORT ("" when there is none), from /proc/net/tcp.
send_queue() {
    local hex
    hex=$(awk -v port="$(printf '%04X' "$1")" \
        '$3 == "0100007F:" port && $4 == "01" { split($5, q, ":"); print q[1]; exit }' /proc/net/tcp)
    [ -n "$hex" ] && echo $((16#$hex))
}

# ---------------------------------------------------------------------------
# Device timeout 120 seconds: a job blocked at a printer that stopped
# reading ends with Cancel-Job, not with the timeout.

app_start -o device-timeout=120
printer_start stuck 0 --mode stall
app_add stuck zl_color_laser "socket://127.0.0.1:$PPORT"
id=$(submit stuck blocked $PCL "$T/docs/large.pcl")
# Blocked: the job is processing and the application's send queue to the
# printer holds the same bytes twice in a row (the printer's window is shut).
blocked= last=
for _ in $(seq 1 300); do
    queue=$(send_queue "$PPORT")
    if [ "$(job_value stuck "$id" job-state)" = processing ] && [ -n "$queue" ] &&
        [ "$queue" -gt 0 ] && [ "$queue" = "$last" ]; then
        blocked=1
        break
    fi
    last=$queue
    sleep 0.5
done
[ -n "$blocked" ] || bad "stuck printer: the job never blocked (state $(job_value stuck "$id" job-state), send queue $last)"
start=$(date +%s%N)
cancel_job stuck "$id"
expect stuck "$id" "stuck printer, canceled" canceled 0 '.*'
log "stuck printer: ended $((($(date +%s%N) - start) / 1000000)) ms after Cancel-Job, with $queue bytes queued"
printers_stop
grep -q "broken\|reset" "$T/p/stuck/job-1.done" 2>/dev/null ||
    bad "stuck printer: the printer did not see its connection end: $(cat "$T/p/stuck/job-1.done" 2>/dev/null)"
app_stop

if [ "$failures" -gt 0 ]; then
    echo "---- last log lines:" >&2
    tail -n 30 "$T/app.log" >&2
    exit 1
fi
log "all cases passed"
