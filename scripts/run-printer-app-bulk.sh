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
    T=
    . "$SRC/tests/system/lib/test_report.sh" bulk
    trap 'app_stop; [ -n "$T" ] && rm -rf "$T"' EXIT
    T=$(mktemp -d /tmp/zl-printer-app-bulk.XXXXXX) || die "no temporary folder"
    . "$SRC/tests/system/lib/printer_app_lib.sh"
    app_start
    app_add color zl_color_laser
    local i id done=0
    bulk_submit color $BULK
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
