#!/bin/bash
# PDF through the printer application against Ghostscript alone.
#
#   bench/pdf-bench.sh [BUILD-DIR] [RUNS]
#
# Makes the test documents (bench/make-pdf.py: 5, 20 and 100 pages), starts
# zl-printer-app on a free loopback port with a colour printer whose device
# is /dev/null, and measures with farm-bench, side by side in one run (A B A
# B ...), the whole job - Print-Job until the job is completed - against
# "gs -sDEVICE=ppmraw -r600 -o /dev/null" of the same PDF. Prints the
# ratios (median of RUNS pairs, default 7), the peak memory of the jobs'
# renderers and of the application, and the machine's load. A benchmark:
# it prints figures and asserts nothing. RUNS 0: the memory figures only.
set -u
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$SRC/build-release}" && pwd)
RUNS=${2:-7}
T=

log() { echo "pdf-bench: $*"; }
bad() { echo "pdf-bench: $*" >&2; }
die() {
    echo "pdf-bench: $*" >&2
    exit 1
}
command -v farm-bench >/dev/null || die "farm-bench is not on PATH"
command -v ps2pdf >/dev/null || die "ps2pdf (Ghostscript) is not installed"

cleanup() {
    app_stop
    [ -n "$T" ] && rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

T=$(mktemp -d /tmp/zl-pdf-bench.XXXXXX) || die "no temporary folder"
. "$SRC/tests/system/lib/printer_app_lib.sh"

for n in 5 20 100; do
    python3 "$SRC/bench/make-pdf.py" "$n" "$T/docs/doc$n.pdf" || die "make-pdf.py $n failed"
done

app_start
app_add color zl_color_laser "file:///dev/null"

# One job, start to end: Print-Job, then the job's state every 10 ms until
# it has ended (ipptool's exit status says whether it completed).
cat > "$T/req/job.test" <<'EOF'
{
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name bench
  ATTR name job-name bench
  ATTR mimeMediaType document-format application/pdf
  GROUP job-attributes-tag
  ATTR resolution printer-resolution 600dpi
  FILE $filename
  STATUS successful-ok
  STATUS successful-ok-ignored-or-substituted-attributes
  EXPECT job-id
}
{
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job-id
  ATTR name requesting-user-name bench
  DELAY 0.01
  STATUS successful-ok
  EXPECT job-state WITH-VALUE >6 REPEAT-NO-MATCH REPEAT-LIMIT 100000
  EXPECT job-state WITH-VALUE 9
}
EOF
# job.sh FILE: one job on the running application.
job_script() {
    printf '#!/bin/sh\nexec ipptool -q -f "$1" "%s" "%s"\n' "$(printer_uri color)" "$T/req/job.test" > "$T/job.sh"
    chmod +x "$T/job.sh"
}
job_script
"$T/job.sh" "$T/docs/doc5.pdf" || die "the 5-page job did not complete (see $T/app.log)"

echo "pdf-bench: $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg) at the start"
# RUNS 0: the memory figures only.
[ "$RUNS" -gt 0 ] && for n in 5 20; do
    echo "== $n pages: the printer application's job (A) against gs -sDEVICE=ppmraw -r600 -o /dev/null (B)"
    farm-bench -n "$RUNS" --timeout 1800 --vs "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r600 -o /dev/null $T/docs/doc$n.pdf" \
        -- "$T/job.sh" "$T/docs/doc$n.pdf" | grep -E 'wall|cpu s|^[a-z].*c/'
    echo "== $n pages: the same job (A) against gs with the application's 4 rendering threads (B): what the job adds to the render"
    farm-bench -n "$RUNS" --timeout 1800 --vs "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r600 -dNumRenderingThreads=4 -o /dev/null $T/docs/doc$n.pdf" \
        -- "$T/job.sh" "$T/docs/doc$n.pdf" | grep -E 'wall'
done
[ "$RUNS" -gt 0 ] && {
echo "== the same pages through CUPS's own renderer into the filter (gs -sDEVICE=cups | ZLRasterToPCL, A) against gs alone (B)"
PPD=$T/ppd/ZLColorLaser.ppd
cat > "$T/cups.sh" <<EOF
#!/bin/sh
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=cups -dcupsColorSpace=1 -dcupsBitsPerColor=8 -r600 -o - "\$1" |
    PPD=$PPD "$FILTER" 1 bench bench 1 "" > /dev/null 2>&1
EOF
chmod +x "$T/cups.sh"
farm-bench -n "$RUNS" --timeout 1800 --vs "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r600 -o /dev/null $T/docs/doc5.pdf" \
    -- "$T/cups.sh" "$T/docs/doc5.pdf" | grep -E 'wall|cpu s'
}

# Memory flat in the page count: a fresh application prints 5 pages, then
# 100; the renderer's peak (as the application logs it) and the
# application's own peak after each.
app_stop
rm -rf "$T/state" && mkdir "$T/state"
app_start
app_add color zl_color_laser "file:///dev/null"
job_script
appPid=$(cut -d ' ' -f 1 "/proc/$APP_PID/task/$APP_PID/children" 2>/dev/null)
for n in 5 100; do
    before=$(wc -l < "$T/app.log")
    "$T/job.sh" "$T/docs/doc$n.pdf" || bad "the $n-page job did not complete"
    gsPeak=$(tail -n +"$before" "$T/app.log" | sed -n 's/.*Ghostscript (process [0-9]*) ended: .*, \([0-9]*\) MB at most.*/\1/p' | tail -n 1)
    appPeak=$(awk '/VmHWM/ {print int($2 / 1024)}' "/proc/${appPid:-$APP_PID}/status")
    echo "memory, $n pages: renderer peak ${gsPeak:-?} MB, application peak so far ${appPeak:-?} MB"
done
