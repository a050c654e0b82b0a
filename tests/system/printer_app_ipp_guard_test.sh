#!/bin/bash
# The printer application against hostile IPP requests, through the real
# server on loopback (127.0.0.1: what is checked here does not depend on the
# client's address). Raw requests are sent by printer_app_ipp.py, so that
# any byte can be sent.
#  - Collections nested 33, 10,000, 100,000 and 1,000,000 deep are refused
#    (an HTTP or IPP error, or a closed connection) before libcups's
#    recursive reader goes deeper; 1 and 32 levels are read and answered;
#    value tags 0x7f..0xff (which libcups writes back shorter than it
#    announces) are refused; the server stays up and the next job prints.
#  - The password attribute in another letter case is taken out of the job
#    like the lower-case one: not in the log, Get-Job-Attributes or the
#    state file; the attribute given twice is refused.
#  - Printer-ready documents (application/vnd.hp-pcl) on a printer with job
#    accounting or user authentication on are refused at Print-Job,
#    Send-Document and Validate-Job (client-error-document-format-not-
#    supported), and printed
#    as they are once zl-printer-ready-allowed is on, or on a printer with
#    neither.
#
# Usage: printer_app_ipp_guard_test.sh <source-dir> <build-dir>

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
. "$SRC/tests/system/lib/printer_app_prologue.sh" printer_app_ipp_guard

command -v python3 >/dev/null 2>&1 || die "python3 is not installed"

app_test_folder guard
RAW="python3 $SRC/tests/system/lib/printer_app_ipp.py"

app_start
app_add plain zl_color_laser
app_add acct zl_color_laser
"$RASTERGEN" --pwg --letter --dpi 300 "$T/docs/page.pwg" > "$T/rastergen.out" 2>&1 ||
    die "zlrastergen failed: $(cat "$T/rastergen.out")"

# set_default PRINTER NAME VALUE: a boolean printer default.
set_default() {
    set_printer_attr "$1" boolean "$2-default" "$3" > "$T/req/set-$1-$2.out" ||
        die "Set-Printer-Attributes $2-default=$3 on $1 failed: $(grep -m3 -i 'status\|fail' "$T/req/set-$1-$2.out")"
}

# print_ok PRINTER NAME: a page prints.
print_ok() {
    local id
    id=$(submit "$1" "$2" image/pwg-raster "$T/docs/page.pwg")
    [ -n "$id" ] || { bad "$2: the job was not accepted: $(grep -m1 status-code "$T/req/$2.out")"; return 1; }
    wait_job "$1" "$id" && [ "$JOB_STATE" = completed ] ||
        { bad "$2: job $id did not complete: ${JOB_STATE:-} ${JOB_MESSAGE:-}"; return 1; }
}

# --- 1. Nested collections -------------------------------------------------
for depth in 1 32; do
    answer=$($RAW nested "$APP_PORT" plain "$depth")
    # Read and answered by PAPPL (which may find the value unsupported).
    case $answer in
    "answered 0x"*) ;;
    *) bad "media-col nested $depth deep: $answer (an IPP answer was expected)" ;;
    esac
done
for depth in 33 10000 100000 1000000; do
    answer=$($RAW nested "$APP_PORT" plain "$depth")
    kill -0 "$APP_PID" 2>/dev/null || die "media-col nested $depth deep ended the server"
    case $answer in
    closed | "answered http-4"* | "answered 0x04"*) ;;
    *) bad "media-col nested $depth deep: $answer (a refusal was expected)" ;;
    esac
    log "media-col nested $depth deep: $answer"
done
grep -q 'refused: collections nested deeper than 32 levels' "$T/app.log" ||
    bad "the refused requests are not logged"
# Value tags 0x7f..0xff: libcups keeps them, then announces 4 bytes more per
# value than it writes in every answer holding the attribute, and the
# client waits for them. Refused as they are read; a keyword is answered.
for tag in 0x44 0x7f 0x80 0xfe; do
    answer=$($RAW tag "$APP_PORT" plain "$tag")
    case $tag:$answer in
    0x44:"answered 0x"*) ;;
    0x44:*) bad "a keyword: $answer (an IPP answer was expected)" ;;
    *:closed | *:"answered http-4"*) ;;
    *) bad "the value tag $tag: $answer (a refusal was expected)" ;;
    esac
done
print_ok plain after-nesting && log "a job prints after the nested requests and the odd tags"

# --- 2. The password in any letter case -------------------------------------
declare -A SPELLING=([upper]=ZL-USER-AUTH-PASSWORD [mixed]=Zl-User-Auth-Password)
for kind in upper mixed; do
    secret="Sec-$kind-9q"
    answer=$($RAW password "$APP_PORT" acct "${SPELLING[$kind]}" "$secret")
    id=${answer##* }
    case $answer in
    "answered 0x000"[01]" "[0-9]*) ;;
    *) bad "Print-Job with ${SPELLING[$kind]}: $answer"; continue ;;
    esac
    attrs=$(job_attrs acct "$id")
    grep -qF "$secret" <<< "$attrs" && bad "Get-Job-Attributes shows the password given as ${SPELLING[$kind]}"
    grep -qi 'zl-user-auth-password (textWithoutLanguage) = (hidden)' <<< "$attrs" ||
        bad "the password given as ${SPELLING[$kind]} is not hidden: $(grep -i zl-user-auth <<< "$attrs")"
done
answer=$($RAW password "$APP_PORT" acct zl-user-auth-password Sec-twice-1 ZL-USER-AUTH-PASSWORD Sec-twice-2)
case $answer in
closed | "answered http-4"* | "answered 0x04"*) ;;
*) bad "the password attribute twice: $answer (a refusal was expected)" ;;
esac
# PAPPL copies a Send-Document's job attributes into the job: the password
# sent there is kept like one sent with the job's creation.
id=$(SUBMIT_CREATE=1 SUBMIT_SEND_ATTR="text zl-user-auth-password Sec-send-4k" \
    submit acct send-secret image/pwg-raster "$T/docs/page.pwg")
if [ -z "$id" ] || ! grep -q 'status-code = successful-ok' "$T/req/send-secret.out"; then
    bad "Create-Job and Send-Document with the password: $(grep status-code "$T/req/send-secret.out" | tail -n 1)"
else
    wait_job acct "$id" || bad "the job with the password in Send-Document did not end"
    attrs=$(job_attrs acct "$id")
    grep -qF Sec-send-4k <<< "$attrs" && bad "Get-Job-Attributes shows the password sent with Send-Document"
fi
# The state file is written when the jobs are saved: wait for it.
for _ in $(seq 1 100); do
    grep -rqi 'zl-user-auth-password' "$T/state" 2>/dev/null && break
    sleep 0.1
done
grep -rqaF -e Sec-upper-9q -e Sec-mixed-9q -e Sec-twice -e Sec-send-4k "$T/app.log" "$T/app.out" "$T/state" &&
    bad "a password is in the log or the state folder: $(grep -rlaF -e Sec-upper-9q -e Sec-mixed-9q -e Sec-twice -e Sec-send-4k "$T/app.log" "$T/state")"
grep -qi 'zl-user-auth-password.*(not logged)' "$T/app.log" || bad "the log shows no masked password line"
log "the password is hidden in every spelling"

# --- 3. Printer-ready documents ---------------------------------------------
printf '\033%%-12345X@PJL JOB NAME="own"\r\n@PJL ENTER LANGUAGE=PCL\r\n\033E\033&l0O own page\f\033E\033%%-12345X' \
    > "$T/docs/own.pcl"
cat > "$T/req/validate-pcl.test" <<'EOF'
{
  OPERATION Validate-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name alice
  ATTR mimeMediaType document-format application/vnd.hp-pcl
  STATUS successful-ok
}
EOF
# pcl_case PRINTER NAME EXPECT: EXPECT is "printed" or "refused".
pcl_case() {
    local id status validate
    id=$(submit "$1" "$2" application/vnd.hp-pcl "$T/docs/own.pcl")
    status=$(sed -n 's/^ *status-code = \([a-z-]*\).*/\1/p' "$T/req/$2.out" | head -n 1)
    validate=$(timeout 30 ipptool -tv "$(printer_uri "$1")" "$T/req/validate-pcl.test" 2>&1 |
        sed -n 's/^ *status-code = \([a-z-]*\).*/\1/p' | head -n 1)
    if [ "$3" = refused ]; then
        [ -z "$id" ] && [ "$status" = client-error-document-format-not-supported ] ||
            bad "$2: Print-Job of PCL: ${status:-no answer}, job ${id:-none} (refused expected)"
        [ "$validate" = client-error-document-format-not-supported ] ||
            bad "$2: Validate-Job of PCL: ${validate:-no answer} (refused expected)"
        # Create-Job, then Send-Document with the document.
        SUBMIT_CREATE=1 submit "$1" "$2-send" application/vnd.hp-pcl "$T/docs/own.pcl" > /dev/null
        grep -q 'status-code = client-error-document-format-not-supported' "$T/req/$2-send.out" ||
            bad "$2: Send-Document of PCL: $(grep status-code "$T/req/$2-send.out" | tail -n 1) (refused expected)"
        [ -e "$(job_output "$2")" ] || [ -e "$(job_output "$2-send")" ] &&
            bad "$2: the refused document reached the printer"
    else
        [ "$validate" = successful-ok ] || bad "$2: Validate-Job of PCL: ${validate:-no answer}"
        [ -n "$id" ] || { bad "$2: Print-Job of PCL: ${status:-no answer}"; return; }
        wait_job "$1" "$id" && [ "$JOB_STATE" = completed ] ||
            { bad "$2: job $id did not complete: ${JOB_STATE:-} ${JOB_MESSAGE:-}"; return; }
        for _ in $(seq 1 50); do cmp -s "$T/docs/own.pcl" "$(job_output "$2")" && break; sleep 0.1; done
        cmp -s "$T/docs/own.pcl" "$(job_output "$2")" || bad "$2: the printer did not get the document as sent"
    fi
}
pcl_case plain pcl-plain printed
set_default acct zl-job-accounting true
pcl_case acct pcl-accounting refused
set_default acct zl-job-accounting false
set_default acct zl-user-authentication true
pcl_case acct pcl-authentication refused
# A job cannot allow itself what the printer does not.
id=$(submit acct pcl-job-allows application/vnd.hp-pcl "$T/docs/own.pcl" "boolean zl-printer-ready-allowed true")
[ -z "$id" ] || bad "a job's own zl-printer-ready-allowed lets its PCL pass"
set_default acct zl-printer-ready-allowed true
pcl_case acct pcl-allowed printed
# A job taken while allowed, printed after the setting went off: aborted
# before any byte reaches the printer (the raw socket's jobs take this
# path too).
id=$(submit acct pcl-held application/vnd.hp-pcl "$T/docs/own.pcl" "keyword job-hold-until indefinite")
if [ -z "$id" ]; then
    bad "the held PCL job was not accepted: $(grep -m1 status-code "$T/req/pcl-held.out")"
else
    set_default acct zl-printer-ready-allowed false
    job_request Release-Job acct "$id" > "$T/req/release.out" ||
        bad "Release-Job failed: $(grep -m3 -i 'status\|fail' "$T/req/release.out")"
    wait_job acct "$id" || bad "the released PCL job did not end"
    [ "$JOB_STATE" = aborted ] && grep -q 'Printer-ready documents are not accepted' <<< "$JOB_MESSAGE" ||
        bad "the released PCL job: ${JOB_STATE:-} ${JOB_MESSAGE:-} (aborted with the reason expected)"
    [ -s "$(job_output pcl-held)" ] && bad "the aborted PCL job reached the printer"
fi
print_ok acct after-pcl && log "printer-ready documents follow the printer's settings"

if [ "$failures" -gt 0 ]; then
    echo "printer_app_ipp_guard: $failures failure(s)" >&2
    exit 1
fi
log "all checks passed"
