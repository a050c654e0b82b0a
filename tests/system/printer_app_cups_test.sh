#!/bin/bash
# CUPS as a real client of the printer application.
#
# zl-printer-app runs on a free loopback port (its own state folder, a
# file:// device); a private cupsd of the test (its own configuration,
# spool, log and state folders, listening on a local socket only) makes a
# driverless queue with `lpadmin -m everywhere` from the application's IPP
# attributes and prints a two-page PDF with
#   lp -o print-color-mode=monochrome -o sides=two-sided-long-edge -n 2
# The stream the application wrote is decoded: two copies of the two pages,
# grey rows, the duplex commands and a job frame per copy.
#
# Usage: printer_app_cups_test.sh <source-dir> <build-dir>

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
. "$SRC/tests/system/lib/printer_app_prologue.sh" printer_app_cups

. "$SRC/tests/system/lib/private_cupsd.sh"

for tool in cupsd lp lpstat lpadmin; do
    command -v "$tool" >/dev/null 2>&1 || die "$tool is not installed"
done

test_cleanup() {
    [ -n "$T" ] && cupsd_stop "$T/cups"
}
app_test_folder --open cups test_cleanup

app_start
app_add zl zl_color_laser
log "zl-printer-app $APP_PID on 127.0.0.1:$APP_PORT"

# ---------------------------------------------------------------------------
# The private cupsd: the stock programs, folders of its own.

C=$T/cups
# cupsd writes the driverless PPD in its own language; the "C" locale that
# tests run in gives a language that cupstestppd refuses.
LANG=en cupsd_start "$C" 600
log "private cupsd $CUPSD_PID on $CUPSD_SOCK"

# ---------------------------------------------------------------------------
# The driverless queue and the job.

timeout 120 lpadmin -p zlapp -E -v "$(printer_uri zl)" -m everywhere > "$T/lpadmin.out" 2>&1 ||
    die "lpadmin -m everywhere failed: $(cat "$T/lpadmin.out")"
PPD=$C/root/ppd/zlapp.ppd
for _ in $(seq 1 150); do
    [ -s "$PPD" ] && break
    sleep 0.2
done
[ -s "$PPD" ] || die "cupsd wrote no PPD for the queue"
grep -q '^\*cupsFilter2' "$PPD" || bad "the queue's PPD names no filter for the application's formats"
# Every choice once, among them the automatic tray, and a PPD that
# cupstestppd passes (PAPPL announces "auto" itself: the driver must not).
if command -v cupstestppd >/dev/null 2>&1; then
    timeout 60 cupstestppd "$PPD" > "$T/cupstestppd.out" 2>&1 ||
        bad "cupstestppd fails the queue's PPD: $(grep -E 'FAIL|\*\*' "$T/cupstestppd.out" | head -n 5)"
else
    bad "cupstestppd is not installed"
fi
[ "$(grep -c '^\*InputSlot Auto[/:]' "$PPD")" = 1 ] ||
    bad "the queue's PPD does not list the automatic tray once: $(grep '^\*InputSlot' "$PPD" | tr '\n' ' ')"

cat > "$T/docs/two.ps" <<'EOF'
%!PS
%%Pages: 2
%%Page: 1 1
1 0 0 setrgbcolor 72 72 144 144 rectfill
0 0 1 setrgbcolor 396 576 144 144 rectfill
showpage
%%Page: 2 2
0 1 0 setrgbcolor 396 72 144 144 rectfill
showpage
EOF
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=letter -o "$T/docs/two.pdf" "$T/docs/two.ps" ||
    die "gs failed"
chmod -R a+rX "$T/docs"

timeout 60 lp -d zlapp -t cupsjob -o print-color-mode=monochrome -o sides=two-sided-long-edge -n 2 \
    "$T/docs/two.pdf" > "$T/lp.out" 2>&1 || die "lp failed: $(cat "$T/lp.out")"
CUPS_JOB=$(sed -n 's/^request id is zlapp-\([0-9]*\) .*/\1/p' "$T/lp.out")
[ -n "$CUPS_JOB" ] || die "lp gave no job id: $(cat "$T/lp.out")"
log "CUPS job $CUPS_JOB submitted"

# CUPS's job ends when the application has taken it; the application's
# stream is complete when its job has ended.
for _ in $(seq 1 600); do
    timeout 10 lpstat -W completed -o zlapp 2>/dev/null | grep -q "zlapp-$CUPS_JOB " && break
    sleep 0.2
done
timeout 10 lpstat -W completed -o zlapp 2>/dev/null | grep -q "zlapp-$CUPS_JOB " ||
    die "CUPS job $CUPS_JOB did not complete: $(timeout 10 lpstat -l -o zlapp 2>&1 | head -n 5)"
id=$(timeout 30 ipptool -tv "$(printer_uri zl)" "$T/req/get-jobs.test" 2>/dev/null |
    sed -n 's/^ *job-id (integer) = \([0-9]*\)$/\1/p' | tail -n 1)
[ -n "$id" ] || die "the application lists no job"
wait_job zl "$id" 120 || die "the application's job $id did not end"
[ "$JOB_STATE" = completed ] || bad "the application's job $id: $JOB_STATE, $JOB_MESSAGE"

# ---------------------------------------------------------------------------
# The stream.

OUT=$(ls "$T"/out/*.prn 2>/dev/null | head -n 1)
[ -n "$OUT" ] || die "the application wrote no stream"
"$BUILD/zlpcl-inspect" list "$OUT" > "$T/stream.list" 2>&1 || bad "the stream does not decode cleanly"
"$COMPARE" --summary "$OUT" > "$T/stream.sum" 2>&1 || bad "the stream does not decode: $(cat "$T/stream.sum")"
read -r name pages hashes < "$T/stream.sum"
log "stream $(basename "$OUT"): job $name, $pages pages"
[ "$pages" = 4 ] || bad "the stream holds $pages pages, not 2 copies of 2 pages"
# Copy 2 repeats copy 1 page for page.
read -r p1 p2 p3 p4 <<< "$hashes"
[ "${p1%%:*}" = "${p3%%:*}" ] && [ "${p2%%:*}" = "${p4%%:*}" ] && [ "${p1%%:*}" != "${p2%%:*}" ] ||
    bad "the second copy does not repeat the first: $hashes"
for p in $p1 $p2 $p3 $p4; do
    [ "${p##*:}" = grey ] || bad "a page is not sent as grey rows: $hashes"
done
grep -q 'PJL  @PJL SET DUPLEX=ON$' "$T/stream.list" || bad "the stream does not turn duplex on"
grep -q 'PJL  @PJL SET RENDERMODE = GRAYSCALE$' "$T/stream.list" || bad "the stream does not ask for grey rendering"
grep -q 'ESC&l1S' "$T/stream.list" || bad "the PCL job header does not select long-edge duplex"
copies=$(grep -c 'PJL  @PJL JOB NAME=' "$T/stream.list")
pjlcopies=$(grep -o 'PJL  @PJL SET COPIES=[0-9]*' "$T/stream.list" | head -n 1)
log "job frames: $copies; $pjlcopies"
[ "$copies" = 2 ] || bad "the stream holds $copies job frames, not one per collated copy"

echo "printer_app_cups: $failures failures"
[ "$failures" -eq 0 ]
