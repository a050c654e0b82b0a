#!/bin/bash
# The printer application's job limits, through the real server on loopback:
#  - max-jobs (active jobs of a printer) and max-jobs-per-user: Create-Job
#    and Print-Job beyond them are refused with server-error-too-many-jobs
#    and our text, and the jobs already there stay;
#  - job-document-timeout: a job that never gets its document is canceled
#    with a reason, and its place is free again; a job whose document comes
#    in time prints;
#  - job-hold-timeout: a job held with its document is canceled with a
#    reason;
#  - max-completed-jobs reaches PAPPL (the printer's saved setting).
#
# Usage: printer_app_job_limits_test.sh <source-dir> <build-dir>

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
. "$SRC/tests/system/lib/printer_app_prologue.sh" printer_app_job_limits

app_test_folder limits

gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o "$T/docs/page.pdf" \
    -c "/Helvetica findfont 24 scalefont setfont 72 72 moveto (ZL) show showpage" || die "gs failed"

app_start -o max-jobs=5 -o max-jobs-per-user=3 -o job-document-timeout=4 -o job-hold-timeout=4 \
    -o max-completed-jobs=4
app_add color zl_color_laser
log "zl-printer-app $APP_PID on 127.0.0.1:$APP_PORT"

cat > "$T/req/create.test" <<'EOF'
{
  OPERATION Create-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $who
  ATTR name job-name "no document"
  STATUS successful-ok
  STATUS server-error-too-many-jobs
}
EOF
cat > "$T/req/print.test" <<'EOF'
{
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $who
  ATTR name job-name "with document"
  ATTR mimeMediaType document-format application/pdf
  FILE $filename
  STATUS successful-ok
  STATUS server-error-too-many-jobs
}
EOF

# request FILE USER: sets STATUS, MESSAGE and JOB (the job id, if any).
request() {
    timeout 60 ipptool -tv -f "$T/docs/page.pdf" -d who="$2" "$(printer_uri color)" "$T/req/$1" \
        > "$T/req/last.out" 2>&1
    STATUS=$(sed -n 's/^ *status-code = \([a-z-]*\).*/\1/p' "$T/req/last.out" | head -n 1)
    MESSAGE=$(sed -n 's/^ *status-message (textWithoutLanguage) = //p' "$T/req/last.out" | head -n 1)
    JOB=$(sed -n 's/^ *job-id (integer) = \([0-9]*\)$/\1/p' "$T/req/last.out" | head -n 1)
}

# expect_request NAME FILE USER STATUS [MESSAGE]: the answer's status and text.
WAITING=()
expect_request() {
    request "$2" "$3"
    if [ "$STATUS" != "$4" ]; then
        bad "$1: $STATUS ($MESSAGE), not $4"
    elif [ -n "${5:-}" ] && [ "$MESSAGE" != "$5" ]; then
        bad "$1: the answer says \"$MESSAGE\", not \"$5\""
    else
        log "$1: $STATUS${MESSAGE:+ ($MESSAGE)}"
    fi
    [ "$STATUS" = successful-ok ] && [ -n "$JOB" ] && WAITING+=("$JOB")
}

# Five places, three of them for one user.
for i in 1 2 3; do
    expect_request "bob's Create-Job $i" create.test bob successful-ok
done
expect_request "bob's 4th Create-Job" create.test bob server-error-too-many-jobs "You have too many active jobs."
expect_request "BOB's Create-Job (the same user)" create.test BOB server-error-too-many-jobs "You have too many active jobs."
for i in 1 2; do
    expect_request "carol's Create-Job $i" create.test carol successful-ok
done
expect_request "carol's 3rd Create-Job (6th of the printer)" create.test carol server-error-too-many-jobs "Too many active jobs."
expect_request "dave's Print-Job (6th of the printer)" print.test dave server-error-too-many-jobs "Too many active jobs."
[ "${#WAITING[@]}" = 5 ] || bad "${#WAITING[@]} jobs were accepted, not 5"

# The jobs without a document end, with the reason.
for id in "${WAITING[@]}"; do
    if ! wait_job color "$id" 120; then
        bad "job $id without a document did not end"
        continue
    fi
    [ "$JOB_STATE" = canceled ] || bad "job $id without a document is $JOB_STATE"
    [ "$JOB_MESSAGE" = "The job was canceled: no document arrived within 4 seconds." ] ||
        bad "job $id without a document says \"$JOB_MESSAGE\""
    grep -q aborted-by-system <<< "$JOB_REASONS" || bad "job $id without a document has reasons $JOB_REASONS"
done
log "the jobs without a document: $JOB_STATE, \"$JOB_MESSAGE\" ($JOB_REASONS)"

# Their places are free again: a job whose document comes in time prints.
id=$(SUBMIT_CREATE=1 SUBMIT_USER=bob submit color in-time application/pdf "$T/docs/page.pdf")
if [ -z "$id" ]; then
    bad "Create-Job and Send-Document after the expiry failed: $(grep -m1 status-code "$T/req/in-time.out")"
elif wait_job color "$id" 120; then
    [ "$JOB_STATE" = completed ] || bad "the job with its document in time is $JOB_STATE ($JOB_MESSAGE)"
    [ -s "$(job_output in-time)" ] || bad "the job with its document in time left no output"
else
    bad "the job with its document in time did not end"
fi

# A job held with its document.
id=$(submit color held application/pdf "$T/docs/page.pdf" "keyword job-hold-until indefinite")
if [ -z "$id" ]; then
    bad "the held job was not accepted"
elif wait_job color "$id" 120; then
    [ "$JOB_STATE" = canceled ] || bad "the held job is $JOB_STATE"
    [ "$JOB_MESSAGE" = "The job was canceled: it was held for more than 4 seconds." ] ||
        bad "the held job says \"$JOB_MESSAGE\""
    log "the held job: $JOB_STATE, \"$JOB_MESSAGE\" ($JOB_REASONS)"
else
    bad "the held job did not end"
fi

# The ended jobs a printer keeps: PAPPL has the setting (and saves it).
for _ in $(seq 1 100); do
    grep -q '^MaxCompletedJobs 4$' "$T/state/zl-printer-app.state" 2>/dev/null && break
    sleep 0.1
done
grep -q '^MaxCompletedJobs 4$' "$T/state/zl-printer-app.state" ||
    bad "the printer's saved setting is $(grep MaxCompletedJobs "$T/state/zl-printer-app.state")"

# A bad setting stops the server with a message.
if ASAN_OPTIONS=detect_leaks=0 timeout 30 "$APP" server -o state-directory="$T/state2" -o max-jobs=many \
    -o server-port=0 > "$T/bad.out" 2>&1; then
    bad "the server started with max-jobs=many"
fi
grep -q 'Bad max-jobs "many"' "$T/bad.out" || bad "max-jobs=many: $(head -n 2 "$T/bad.out")"

app_stop
if [ "$failures" -gt 0 ]; then
    echo "printer_app_job_limits: $failures failure(s)" >&2
    exit 1
fi
log "all checks passed"
