#!/bin/bash
# The printer application killed (SIGKILL) at random moments while it is
# busy: jobs arriving and printing to file:// devices, printer settings
# changed with Set-Printer-Attributes. After every restart:
#  - the printers are there with their settings (a location that was set,
#    the default set before the first kill);
#  - every job that was accepted is completed (its output ends with the
#    universal exit), printed again after the restart, or canceled (one a
#    round is) or aborted with a reason: none is lost, none stays active after the last restart, and no
#    job id is listed twice;
#  - the spool folder holds the files of active jobs only.
# Prints the figures: jobs completed / printed again / aborted.
#
# Usage: printer_app_kill_test.sh <source-dir> <build-dir> [rounds]

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
. "$SRC/tests/system/lib/printer_app_prologue.sh" printer_app_kill
ROUNDS=${3:-15}

workers=()
test_cleanup() {
    local p
    for p in "${workers[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
}
app_test_folder kill test_cleanup

UEL=$'\x1b%-12345X'
modify() { set_printer_attr "$@" > /dev/null; }  # modify PRINTER SYNTAX NAME VALUE
printer_attr() {  # printer_attr PRINTER NAME: the attribute's value
    cat > "$T/req/attr.test" <<EOF
{
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR keyword requested-attributes $2
  STATUS successful-ok
}
EOF
    timeout 30 ipptool -tv "$(printer_uri "$1")" "$T/req/attr.test" 2>/dev/null |
        sed -n "s/^ *$2 ([^)]*) = //p" | head -n 1
}

python3 - "$T/docs" <<'EOF'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
w, h = 300, 200
rows = b"".join(b"\0" + bytes((x * 3 + y) & 255 for x in range(w * 3)) for y in range(h))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(sys.argv[1] + "/page.png", "wb").write(png)
EOF

app_start
app_add alpha zl_color_laser
app_add beta zl_color_laser_dithered
modify alpha keyword print-color-mode-default monochrome || die "modify alpha failed"
: > "$T/jobs"       # accepted jobs: PRINTER ID NAME
: > "$T/sent"       # the round's jobs: PRINTER NAME
: > "$T/locations"  # every location that was sent
declare -A seen_active=()  # jobs seen pending or printing after a restart
declare -A done=()
completed=0 reprinted=0 aborted=0

# check_jobs FINAL: every accepted job in an allowed state; FINAL: none active.
check_jobs() {
    local final=$1 printer id name attrs state reasons listed
    for printer in alpha beta; do
        listed=$(timeout 30 ipptool -tv "$(printer_uri $printer)" "$T/req/get-jobs.test" 2>/dev/null |
            sed -n 's/^ *job-id (integer) = //p' | sort | uniq -d)
        [ -z "$listed" ] || bad "printer $printer lists job ids twice: $listed"
    done
    while read -r printer id name; do
        [ -n "${done[$printer-$id]:-}" ] && continue
        if [ "$final" = 1 ]; then
            wait_job "$printer" "$id" 120 || { bad "job $printer/$id ($name) is still active after the last restart"; continue; }
        fi
        attrs=$(job_attrs "$printer" "$id")
        state=$(sed -n 's/^ *job-state (enum) = //p' <<< "$attrs" | head -n 1)
        reasons=$(sed -n 's/^ *job-state-reasons ([a-zA-Z0-9 ]*) = //p' <<< "$attrs" | head -n 1)
        case $state in
        completed)
            done[$printer-$id]=1
            if [ "$(tail -c 9 "$(job_output "$name")" 2>/dev/null)" != "$UEL" ]; then
                bad "job $printer/$id ($name) completed, but its output does not end with the universal exit"
            elif [ -n "${seen_active[$printer-$id]:-}" ]; then
                reprinted=$((reprinted + 1))
            else
                completed=$((completed + 1))
            fi
            ;;
        aborted | canceled)
            done[$printer-$id]=1
            if [ -z "$reasons" ] || [ "$reasons" = none ]; then
                bad "job $printer/$id ($name) $state without a reason"
            else
                aborted=$((aborted + 1))
                log "job $printer/$id ($name): $state, $reasons"
            fi
            ;;
        pending | processing | pending-held | processing-stopped)
            seen_active[$printer-$id]=1
            ;;
        *)
            bad "job $printer/$id ($name) was accepted and is lost after the restart: $(grep -m1 -E 'status-code|job-state' <<< "$attrs")"
            done[$printer-$id]=1
            ;;
        esac
    done < "$T/jobs"
}

check_printers() {
    local location quality
    for printer in alpha beta; do
        location=$(printer_attr $printer printer-location)
        [ -n "$(printer_attr $printer printer-name)" ] || { bad "round $1: printer $printer is gone"; continue; }
        if [ -n "$location" ] && ! grep -qxF "$printer $location" "$T/locations"; then
            bad "round $1: printer $printer has a location that was never set: $location"
        fi
    done
    quality=$(printer_attr alpha print-color-mode-default)
    [ "$quality" = monochrome ] || bad "round $1: alpha's print-color-mode-default is \"$quality\", not monochrome"
}

for round in $(seq 1 "$ROUNDS"); do
    workers=()
    for w in 1 2 3; do
        (
            for k in 1 2; do
                printer=alpha
                [ $(((w + k) % 2)) = 0 ] && printer=beta
                name=r$round-w$w-k$k
                echo "$printer $name" >> "$T/sent"
                id=$(submit $printer "$name" image/png "$T/docs/page.png")
                # One job of each round canceled at once (it may have printed).
                if [ -n "$id" ] && [ $w = 3 ] && [ $k = 2 ]; then
                    job_request Cancel-Job $printer "$id" > /dev/null
                fi
            done
        ) &
        workers+=($!)
    done
    (
        for k in 1 2 3; do
            for printer in alpha beta; do
                echo "$printer L$round-$k" >> "$T/locations"
                modify $printer text printer-location "L$round-$k"
            done
        done
    ) &
    workers+=($!)
    # A random moment within the first two seconds of the round.
    sleep "0.$((RANDOM % 10))$((RANDOM % 10))"
    [ $((RANDOM % 2)) = 0 ] && sleep 1
    app_kill
    for p in "${workers[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    workers=()
    # The accepted jobs: those whose client received their job id.
    while read -r printer name; do
        id=$(sed -n 's/^ *job-id (integer) = \([0-9]*\)$/\1/p' "$T/req/$name.out" 2>/dev/null | head -n 1)
        [ -n "$id" ] && echo "$printer $id $name" >> "$T/jobs"
    done < "$T/sent"
    : > "$T/sent"
    ls "$T/state"/*.bad-* > /dev/null 2>&1 && bad "round $round: the state file was found unreadable: $(ls "$T/state")"
    app_start
    check_printers "$round"
    check_jobs 0
done
check_jobs 1
accepted=$(wc -l < "$T/jobs")
# A job's document goes once a save has recorded its end (PAPPL saves from
# its main loop, within seconds).
for _ in $(seq 1 300); do
    leftover=$(ls "$T/state/spool" | grep -c .)
    [ "$leftover" -eq 0 ] && break
    sleep 0.1
done
[ "$leftover" -eq 0 ] || bad "the spool folder keeps files of ended jobs: $(ls "$T/state/spool" | head -5)"
log "$ROUNDS kills: $accepted jobs accepted: $completed completed, $reprinted waiting or printing at a kill and printed after the restart, $aborted canceled or aborted with a reason"
[ "$accepted" -gt 0 ] || bad "no job was accepted"

# A state file that cannot be read (as a kill during an in-place save left
# it with earlier versions): kept aside, reported, never overwritten.
app_stop
cp "$T/state/zl-printer-app.state" "$T/good.state"
for cut in empty half no-closing; do
    case $cut in
    empty) : > "$T/state/zl-printer-app.state" ;;
    half) head -c $(($(stat -c %s "$T/good.state") / 2)) "$T/good.state" > "$T/state/zl-printer-app.state" ;;
    no-closing) grep -v -e '^ZLStateComplete' -e '^<Printer' -e '^</Printer>' -e '^Job ' "$T/good.state" |
        grep -v -e '-default ' -e '^media-col' > "$T/state/zl-printer-app.state" ;;
    esac
    cp "$T/state/zl-printer-app.state" "$T/bad.state"
    rm -f "$T/state"/*.bad-*
    app_start
    aside=$(ls "$T/state"/zl-printer-app.state.bad-* 2>/dev/null | head -n 1)
    if [ -z "$aside" ]; then
        bad "a state file ($cut) that cannot be read was not kept aside: $(ls "$T/state")"
    else
        cmp -s "$aside" "$T/bad.state" || bad "the state file kept aside ($cut) is not the one that was read"
        grep -q "cannot be read" "$T/app.out" || bad "the unreadable state file ($cut) is not reported on standard error"
        grep -q "cannot be read" "$T/app.log" || bad "the unreadable state file ($cut) is not reported in the log"
    fi
    app_stop
done
cp "$T/good.state" "$T/state/zl-printer-app.state"
rm -f "$T/state"/*.bad-*
app_start
[ -n "$(printer_attr alpha printer-name)" ] || bad "a complete state file does not load"
ls "$T/state"/*.bad-* > /dev/null 2>&1 && bad "a complete state file was kept aside"

echo "printer_app_kill: $failures failures"
[ "$failures" -eq 0 ]
