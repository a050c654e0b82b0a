#!/bin/bash
# The user-authentication password on its way through the printer
# application, through the real server on loopback:
#  - A job's password reaches the printer (in the authentication job at the
#    head of its output) when it came with Print-Job and when it came with
#    Create-Job before the document; Get-Job-Attributes shows "(hidden)".
#  - While jobs with passwords are being made, Get-Jobs and
#    Get-Job-Attributes (of the newest job and the next ids) from other
#    connections never show a password: it leaves the request before PAPPL
#    makes the job, so it is never in a job's attributes that other clients
#    can read (Secrets.cpp); the server logs no password found in a new
#    job's attributes.
#  - No password is in the log or the state folder.
#
# Usage: printer_app_secret_test.sh <source-dir> <build-dir>

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
. "$SRC/tests/system/lib/printer_app_prologue.sh" printer_app_secret

command -v python3 >/dev/null 2>&1 || die "python3 is not installed"

app_test_folder secret
RAW="python3 $SRC/tests/system/lib/printer_app_ipp.py"

app_start
app_add auth zl_color_laser
"$RASTERGEN" --pwg --letter --dpi 300 "$T/docs/page.pwg" > "$T/rastergen.out" 2>&1 ||
    die "zlrastergen failed: $(cat "$T/rastergen.out")"

# --- 1. The password reaches the printer -----------------------------------
# NAME|SUBMIT_CREATE|password: Print-Job, and Create-Job with the password
# before Send-Document brings the document.
for row in "print||Pw-print-3x" "create|1|Pw-create-5y"; do
    IFS='|' read -r name create secret <<< "$row"
    id=$(SUBMIT_CREATE=$create submit auth "$name" image/pwg-raster "$T/docs/page.pwg" \
        "boolean zl-user-authentication true" "text zl-user-auth-account acct7" \
        "text zl-user-auth-password $secret")
    if [ -z "$id" ]; then
        bad "$name: the job was not accepted: $(grep -m1 status-code "$T/req/$name.out")"
        continue
    fi
    wait_job auth "$id" && [ "$JOB_STATE" = completed ] ||
        { bad "$name: job $id did not complete: ${JOB_STATE:-} ${JOB_MESSAGE:-}"; continue; }
    grep -qaF "$secret" "$(job_output "$name")" ||
        bad "$name: the job's password is not in its output"
    attrs=$(job_attrs auth "$id")
    grep -qF "$secret" <<< "$attrs" && bad "$name: Get-Job-Attributes shows the password"
    grep -q 'zl-user-auth-password (textWithoutLanguage) = (hidden)' <<< "$attrs" ||
        bad "$name: the password is not shown as hidden: $(grep -i zl-user-auth <<< "$attrs")"
done
log "the password reaches the printer from Print-Job and from Create-Job"

# --- 2. Readers while jobs with passwords are made -------------------------
answer=$($RAW race "$APP_PORT" auth 150)
status=$?
kill -0 "$APP_PID" 2>/dev/null || die "the server ended during the concurrent requests"
[ "$status" -eq 0 ] || bad "concurrent job creation and reads: $answer"
case $answer in
"created 150 answers "*) log "concurrent job creation and reads: $answer" ;;
*) bad "concurrent job creation and reads: $answer (150 jobs expected)" ;;
esac
grep -q 'was in its attributes before it could be taken out' "$T/app.log" &&
    bad "a new job's attributes held a password: $(grep -m1 'was in its attributes' "$T/app.log")"

# --- 3. Nowhere else --------------------------------------------------------
# The state file is written when the jobs are saved: wait for it.
for _ in $(seq 1 100); do
    grep -rqi 'zl-user-auth-password' "$T/state" 2>/dev/null && break
    sleep 0.1
done
grep -rqi 'zl-user-auth-password' "$T/state" || bad "no job with a password was saved"
leaks=$(grep -rlaF -e Sec-race- -e Pw-print-3x -e Pw-create-5y "$T/app.log" "$T/app.out" "$T/state")
[ -z "$leaks" ] || bad "a password is in the log or the state folder: $leaks"

if [ "$failures" -gt 0 ]; then
    echo "printer_app_secret: $failures failure(s)" >&2
    exit 1
fi
log "all checks passed"
