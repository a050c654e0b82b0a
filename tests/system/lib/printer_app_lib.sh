# Shared by the printer application's tests (sourced, not run by ctest).
#
# app_start starts zl-printer-app on a free loopback port with a state folder
# of the test's own, the PPDs copied into the test's folder (pointing at the
# built dither library and at the source tree's colour-matching files) and
# printers on file:// devices that write into $T/out; app_stop ends it (by
# its process id). The helpers submit jobs with ipptool and wait for them.
#
# Needs before sourcing: SRC, BUILD, T (an empty folder of the test), and the
# functions log, bad and die. A test gets them from printer_app_prologue.sh,
# whose app_test_folder makes T and sources this file.

APP=$BUILD/zl-printer-app
COMPARE=$BUILD/zlpcl-compare
RASTERGEN=$BUILD/zlrastergen
FILTER=$BUILD/ZLRasterToPCL
APP_PID=
APP_PORT=

for tool in ipptool gs timeout setpriv; do
    command -v "$tool" >/dev/null 2>&1 || die "$tool is not installed"
done
for f in "$APP" "$COMPARE" "$RASTERGEN" "$FILTER"; do
    [ -x "$f" ] || die "$f is not built"
done

mkdir -p "$T/ppd" "$T/state" "$T/out" "$T/req" "$T/docs"
for ppd in "$SRC"/ppd/*.ppd; do
    sed -e "s#\"/usr/lib/ZLRasterToPCL/libzldither.so\"#\"$BUILD/libzldither.so\"#" \
        -e "s#\"/usr/share/ZLRasterToPCL/ccm\"#\"$SRC/ppd/ccm\"#" "$ppd" > "$T/ppd/$(basename "$ppd")"
done

# A test killed outright (a ctest timeout) runs no trap: the guard, a
# process of its own, removes the test's folder with its logs once the test's
# shell has gone (the servers end with it, see app_start).
if [ -z "${ZL_APP_KEEP:-}" ]; then
    (
        trap '' INT TERM HUP
        while kill -0 $$ 2>/dev/null; do sleep 1; done
        rm -rf "$T"
    ) < /dev/null > /dev/null 2>&1 &
    disown $! 2>/dev/null
fi

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# app_server_pid: the server's own process id (APP_PID is the timeout
# command that runs it).
app_server_pid() {
    ps -o pid= --ppid "$APP_PID" 2>/dev/null | head -n 1 | tr -d ' '
}

app_stop() {
    if [ -n "$APP_PID" ]; then
        local server
        server=$(app_server_pid)
        kill -TERM "$APP_PID" 2>/dev/null
        for _ in $(seq 1 100); do
            kill -0 "$APP_PID" 2>/dev/null || break
            sleep 0.1
        done
        [ -n "$server" ] && kill -KILL "$server" 2>/dev/null
        kill -KILL "$APP_PID" 2>/dev/null
        wait "$APP_PID" 2>/dev/null
        APP_PID=
    fi
}

# app_kill: SIGKILL to the server itself.
app_kill() {
    local server
    server=$(app_server_pid)
    [ -n "$server" ] && kill -KILL "$server" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
    APP_PID=
}

# A root server also listens on the service's own local socket,
# /run/zl-printer-app.sock, which every test server would share (and a killed
# one leave behind): as root, each test server gets a /run of its own (a
# tmpfs in a mount namespace of its own; the process is the same, unshare and
# sh exec it).
APP_PRIVATE_RUN=()
if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null; then
    # shellcheck disable=SC2016
    APP_PRIVATE_RUN=(unshare --mount --propagation private sh -c
        'mount -t tmpfs -o mode=0755 zltestrun /run && exec "$@"' sh)
fi

# app_start [extra server options...]; ZL_APP_WRAPPER runs the application
# under a tool (for example "gdb -batch -ex run -ex bt --args"). The server
# gets SIGTERM when the test's shell dies, SIGKILL when its timeout does.
app_start() {
    APP_PORT=$(free_port) || die "no free port"
    # The sanitizer build reports PAPPL's own allocations left at its exit
    # (the server's and the sub-commands' alike).
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 ZL_PPD_DIR=$T/ppd \
        setpriv --pdeathsig TERM timeout -s TERM 1500 setpriv --pdeathsig KILL "${APP_PRIVATE_RUN[@]}" ${ZL_APP_WRAPPER:-} "$APP" server -o state-directory="$T/state" \
        -o server-port="$APP_PORT" -o listen-hostname=127.0.0.1 -o log-level=debug \
        -o log-file="$T/app.log" -o server-options=no-tls "$@" > "$T/app.out" 2>&1 &
    APP_PID=$!
    for _ in $(seq 1 100); do
        kill -0 "$APP_PID" 2>/dev/null || { cat "$T/app.out" >&2; die "zl-printer-app did not start"; }
        if ipptool -T 2 "ipp://127.0.0.1:$APP_PORT/ipp/system" "$T/req/system.test" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    die "zl-printer-app did not answer on port $APP_PORT"
}

cat > "$T/req/system.test" <<'EOF'
{
  OPERATION Get-System-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri system-uri $uri
  STATUS successful-ok
}
EOF

# app_add NAME DRIVER [DEVICE-URI]
app_add() {
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 timeout 30 "$APP" add -u "ipp://127.0.0.1:$APP_PORT" -d "$1" -m "$2" \
        -v "${3:-file://$T/out}" > "$T/req/add-$1.out" 2>&1 ||
        die "zl-printer-app add $1 failed: $(cat "$T/req/add-$1.out")"
}

printer_uri() { echo "ipp://127.0.0.1:$APP_PORT/ipp/print/$1"; }

# job_output NAME: the output file of the job named NAME on a folder device
# ($T/out/<job-id>-NAME.prn), or $T/out/0-NAME.prn when there is none.
job_output() {
    local f
    for f in "$T"/out/*-"$1".prn; do
        [[ ${f##*/} =~ ^[0-9]+-(.*)\.prn$ ]] && [ "${BASH_REMATCH[1]}" = "$1" ] && { echo "$f"; return; }
    done
    echo "$T/out/0-$1.prn"
}

# submit PRINTER JOB-NAME FORMAT FILE [ATTR-LINE...]: Print-Job with the
# given job attributes ("integer copies 2", "keyword sides two-sided-long-edge",
# ...); prints the job id, or nothing when the request failed. PAPPL streams
# raster documents and takes them only while the printer is idle: a busy
# answer is retried, as CUPS's IPP backend does. With SUBMIT_CREATE=1 the job
# is made by Create-Job and its document sent by Send-Document, so that the
# job id is known even when sending the document fails; SUBMIT_SEND_ATTR
# ("text NAME VALUE") is a job attribute of the Send-Document request.
submit() {
    local printer=$1 name=$2 format=$3 file=$4
    shift 4
    local req=$T/req/$name.test a
    {
        echo '{'
        if [ -n "${SUBMIT_CREATE:-}" ]; then
            echo '  OPERATION Create-Job'
        else
            echo '  OPERATION Print-Job'
        fi
        echo '  GROUP operation-attributes-tag'
        echo '  ATTR charset attributes-charset utf-8'
        echo '  ATTR naturalLanguage attributes-natural-language en'
        echo '  ATTR uri printer-uri $uri'
        echo "  ATTR name requesting-user-name ${SUBMIT_USER:-alice}"
        echo "  ATTR name job-name \"$name\""
        [ -z "${SUBMIT_CREATE:-}" ] && echo "  ATTR mimeMediaType document-format $format"
        echo '  GROUP job-attributes-tag'
        for a in "$@"; do echo "  ATTR $a"; done
        [ -z "${SUBMIT_CREATE:-}" ] && echo '  FILE $filename'
        echo '  STATUS successful-ok'
        echo '  STATUS successful-ok-ignored-or-substituted-attributes'
        echo '  EXPECT job-id'
        echo '}'
        if [ -n "${SUBMIT_CREATE:-}" ]; then
            echo '{'
            echo '  OPERATION Send-Document'
            echo '  GROUP operation-attributes-tag'
            echo '  ATTR charset attributes-charset utf-8'
            echo '  ATTR naturalLanguage attributes-natural-language en'
            echo '  ATTR uri printer-uri $uri'
            echo '  ATTR integer job-id $job-id'
            echo "  ATTR name requesting-user-name ${SUBMIT_USER:-alice}"
            echo "  ATTR mimeMediaType document-format $format"
            echo '  ATTR boolean last-document true'
            if [ -n "${SUBMIT_SEND_ATTR:-}" ]; then
                echo '  GROUP job-attributes-tag'
                echo "  ATTR $SUBMIT_SEND_ATTR"
            fi
            echo '  FILE $filename'
            echo '  STATUS successful-ok'
            echo '}'
        fi
    } > "$req"
    for _ in $(seq 1 300); do
        timeout 180 ipptool -tv -f "$file" "$(printer_uri "$printer")" "$req" > "$T/req/$name.out" 2>&1
        grep -q 'status-code = server-error-busy' "$T/req/$name.out" || break
        sleep 0.2
    done
    sed -n 's/^ *job-id (integer) = \([0-9]*\)$/\1/p' "$T/req/$name.out" | head -n 1
}

# One job operation as alice (Get-Job-Attributes, Cancel-Job, Release-Job,
# ...): see job_request.
cat > "$T/req/job-op.test" <<'EOF'
{
  OPERATION $op
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $jobid
  ATTR name requesting-user-name alice
  STATUS successful-ok
}
EOF

# job_request OPERATION PRINTER ID: the operation on the job, as alice; what
# ipptool prints (the attributes included), and its status: 0 when the
# server answered successful-ok.
job_request() {
    timeout 30 ipptool -tv -d op="$1" -d jobid="$3" "$(printer_uri "$2")" "$T/req/job-op.test" 2>&1
}

cat > "$T/req/get-jobs.test" <<'EOF'
{
  OPERATION Get-Jobs
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword which-jobs all
  ATTR name requesting-user-name alice
  STATUS successful-ok
}
EOF

# set_printer_attr PRINTER SYNTAX NAME VALUE: Set-Printer-Attributes with one
# value (e.g. boolean zl-printer-ready-allowed-default false); what ipptool
# prints, and its status: 0 when the server answered successful-ok. Each
# call writes a request of its own, so that clients may run at once.
set_printer_attr() {
    local req=$T/req/set-$1-$3-$BASHPID.test
    cat > "$req" <<EOF
{
  OPERATION Set-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  GROUP printer-attributes-tag
  ATTR $2 $3 "$4"
  STATUS successful-ok
}
EOF
    timeout 30 ipptool -t "$(printer_uri "$1")" "$req" 2>&1
}

# job_attrs PRINTER ID: the job's attributes as ipptool prints them.
job_attrs() {
    job_request Get-Job-Attributes "$1" "$2"
}

# wait_job PRINTER ID [SECONDS]: waits until the job has ended; sets
# JOB_STATE (completed, aborted, canceled), JOB_MESSAGE and JOB_REASONS.
wait_job() {
    local limit=$((${3:-120} * 5)) attrs
    JOB_STATE= JOB_MESSAGE= JOB_REASONS=
    for _ in $(seq 1 "$limit"); do
        attrs=$(job_attrs "$1" "$2")
        JOB_STATE=$(sed -n 's/^ *job-state (enum) = //p' <<< "$attrs" | head -n 1)
        case $JOB_STATE in
        completed | aborted | canceled)
            JOB_MESSAGE=$(sed -n 's/^ *job-state-message (textWithoutLanguage) = //p' <<< "$attrs" | head -n 1)
            JOB_REASONS=$(sed -n 's/^ *job-state-reasons ([a-zA-Z0-9 ]*) = //p' <<< "$attrs" | head -n 1)
            return 0
            ;;
        esac
        sleep 0.2
    done
    return 1
}

# bulk_submit PRINTER COUNT: COUNT one-page PNG documents, each different
# ($T/docs/bulk-N.png; PAPPL spools PNG, while raster documents stream and
# wait for an idle printer), sent at once by 20 clients; the id of job N in
# $T/req/bulk-N.id (empty when it was refused). COUNT is a multiple of 20.
bulk_submit() {
    local printer=$1 count=$2 clients=() client k i
    mkdir -p "$T/docs"
    python3 - "$T/docs" "$count" <<'EOF'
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
    [ -f "$T/docs/bulk-$count.png" ] || die "the PNG documents were not written"
    for client in $(seq 0 19); do
        (
            for k in $(seq 1 $((count / 20))); do
                i=$((client * (count / 20) + k))
                submit "$printer" "bulk-$i" image/png "$T/docs/bulk-$i.png" "enum print-quality 3" \
                    > "$T/req/bulk-$i.id"
            done
        ) &
        clients+=($!)
    done
    wait "${clients[@]}"  # the clients, not the application
}

# filter_run OUT PPD QUEUE USER TITLE COPIES OPTIONS FILE: the CUPS filter
# on a raster file, as CUPS runs it (the queue name in argv[0]).
filter_run() {
    local out=$1 ppd=$2
    shift 2
    PPD=$ppd ZL_CREDENTIALS_DIR=/ bash -c 'exec -a "$0" "$@"' "$1" "$FILTER" 1 "$2" "$3" "$4" "$5" "$6" \
        > "$out" 2> "$out.err"
}
