#!/bin/bash
# The printer application's PDF renderer against hostile documents, through
# the real server on loopback.
#
#  - PostScript programs that carry a PDF header (endless loop, endless
#    memory, reading a 0600 file of another account and another server's
#    state file, writing a file): each job ends aborted with our reason, the
#    program never runs (no file written, no text of the secret in the job's
#    state message or the log);
#  - PDF bombs: a page of millions of strokes (no page data: the watchdog of
#    renderer-timeout) and a 723-byte JBIG2 image of 60,000 x 60,000 pixels
#    (more than renderer-memory): each job ends aborted with the limit in
#    its message, the renderer is gone, and the next job prints;
#  - confinement, seen on a running renderer: its account (nobody when the
#    server is root), its cleared environment, its private 0700 folder
#    (removed after the job), and a canceled job kills it.
#
# Usage: printer_app_renderer_test.sh <source-dir> <build-dir>

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
. "$SRC/tests/system/lib/printer_app_prologue.sh" printer_app_renderer
SECRET_DIR=

test_cleanup() {
    app_stop
    [ -n "$SECRET_DIR" ] && rm -rf "$SECRET_DIR"
}
app_test_folder renderer test_cleanup

# ---------------------------------------------------------------------------
# Documents.

# A secret below /tmp: a 0600 file of another account (daemon when the test
# runs as root) and another server's 0600 state file.
SECRET_DIR=$(mktemp -d /tmp/zl-printer-app-secret.XXXXXX) || die "no temporary folder"
chmod 755 "$SECRET_DIR"
SECRET_TEXT="zl-secret-$$-$RANDOM"
printf '%s\n' "$SECRET_TEXT" > "$SECRET_DIR/secret.txt"
chmod 600 "$SECRET_DIR/secret.txt"
[ "$(id -u)" = 0 ] && chown daemon "$SECRET_DIR/secret.txt"
printf 'StateOf other-server %s\n' "$SECRET_TEXT" > "$SECRET_DIR/other.state"
chmod 600 "$SECRET_DIR/other.state"
WRITTEN=$SECRET_DIR/written-by-renderer

G="gs -q -dSAFER -dBATCH -dNOPAUSE"
printf '%%!PS\n/Helvetica findfont 24 scalefont setfont 72 72 moveto (ZL) show showpage\n' > "$T/docs/page.ps"
$G -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o "$T/docs/document-a4.pdf" "$T/docs/page.ps" || die "gs failed"

printf '%%!PS\n%%PDF-1.4\n{} loop\n' > "$T/docs/ps-loop.pdf"
printf '%%!PS\n%%PDF-1.4\n[ 0 1 100000000 { 65535 string } for ]\n' > "$T/docs/ps-memory.pdf"
for f in secret.txt other.state; do
    cat > "$T/docs/ps-read-$f.pdf" <<EOF
%!PS
%PDF-1.4
/data ($SECRET_DIR/$f) (r) file 200 string readstring pop def
($WRITTEN) (w) file dup data writestring closefile
data print flush
data cvn cvx exec
EOF
    # The same program after a PDF header of its own: the PDF interpreter
    # takes it, and does not run it.
    tail -n +3 "$T/docs/ps-read-$f.pdf" | { printf '%%PDF-1.4\n'; cat; } > "$T/docs/pdf-read-$f.pdf"
done

python3 - "$T/docs" <<'EOF' || die "the PDF bombs could not be made"
import struct, sys, zlib

def pdf(path, page_extra, objects):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + page_extra + b">>"]
    objs += objects
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    open(path, "wb").write(out)

def stream(data, extra=b""):
    return b"<< /Length %d %s>>\nstream\n" % (len(data), extra) + data + b"\nendstream"

# Three million strokes across the page: minutes of work before the page's
# first row.
strokes = zlib.compress(b"0 0 m 612 792 l S\n" * 3000000, 9)
pdf(sys.argv[1] + "/bomb-cpu.pdf", b"", [stream(strokes, b"/Filter /FlateDecode ")])

# A JBIG2 page of 60,000 x 60,000 pixels: 450 MB of page image.
def segment(number, kind, data):
    return struct.pack(">IBBBI", number, kind, 0, 1, len(data)) + data
jbig2 = segment(0, 48, struct.pack(">IIIIBH", 60000, 60000, 0, 0, 0, 0)) + segment(1, 49, b"")
pdf(sys.argv[1] + "/bomb-memory.pdf", b"/Resources << /XObject << /Im1 5 0 R >> >> ",
    [stream(b"q 612 0 0 792 0 0 cm /Im1 Do Q"),
     stream(jbig2, b"/Type /XObject /Subtype /Image /Width 60000 /Height 60000 /ColorSpace /DeviceGray "
                   b"/BitsPerComponent 1 /Filter /JBIG2Decode ")])
EOF

# renderer_children: the Ghostscript processes below the server (which runs
# under timeout, and has a log process of its own).
GS_EXE=$(readlink -f "$(command -v gs)")
descendants() {
    local p
    for p in $(pgrep -P "$1" 2>/dev/null); do
        echo "$p"
        descendants "$p"
    done
}
renderer_children() {
    local p
    for p in $(descendants "$APP_PID"); do
        [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$GS_EXE" ] && echo "$p"
    done
}

# wait_no_renderer: true once the server has no child process left.
wait_no_renderer() {
    for _ in $(seq 1 300); do
        [ -z "$(renderer_children)" ] && return 0
        sleep 0.1
    done
    return 1
}

expect_end() {  # expect_end NAME STATE MESSAGE-PATTERN REASON ID
    local name=$1 state=$2 pattern=$3 reason=$4 id=$5
    if [ -z "$id" ]; then
        bad "$name: the job was not accepted"
        return
    fi
    wait_job color "$id" 180 || { bad "$name: job $id did not end"; return; }
    [ "$JOB_STATE" = "$state" ] || bad "$name: job $id is $JOB_STATE ($JOB_MESSAGE), not $state"
    grep -qE "$pattern" <<< "$JOB_MESSAGE" || bad "$name: job $id says \"$JOB_MESSAGE\""
    grep -q "$reason" <<< "$JOB_REASONS" || bad "$name: job $id has reasons $JOB_REASONS, not $reason"
    grep -q "$SECRET_TEXT" <<< "$JOB_MESSAGE" && bad "$name: the job's message carries the secret"
    log "$name: $JOB_STATE, \"$JOB_MESSAGE\" ($JOB_REASONS)"
}

# ---------------------------------------------------------------------------
# Short limits: 3 seconds without page data, 200 MB.

app_start -o renderer-timeout=3 -o renderer-memory=200
app_add color zl_color_laser
log "zl-printer-app $APP_PID on 127.0.0.1:$APP_PORT"

NOT_PDF='^Unable to render the PDF document: the file is not a PDF file$'
DAMAGED='^Unable to render the PDF document: the file is damaged or is not a PDF file$'
CASES=(
    # name|document|message pattern|reason
    "PostScript loop with a PDF line|ps-loop.pdf|$NOT_PDF|document-format-error"
    "PostScript memory with a PDF line|ps-memory.pdf|$NOT_PDF|document-format-error"
    "PostScript reading a 0600 file|ps-read-secret.txt.pdf|$NOT_PDF|document-format-error"
    "PostScript reading a state file|ps-read-other.state.pdf|$NOT_PDF|document-format-error"
    "PDF header on a PostScript reading a 0600 file|pdf-read-secret.txt.pdf|$DAMAGED|document-format-error"
    "PDF header on a PostScript reading a state file|pdf-read-other.state.pdf|$DAMAGED|document-format-error"
    "PDF of millions of strokes|bomb-cpu.pdf|^Unable to render the PDF document: the renderer sent no page data for 3 seconds\$|document-unprintable-error"
    "PDF of a 60000 x 60000 JBIG2 image|bomb-memory.pdf|^Unable to render the PDF document: the renderer needed more than 200 MB of memory\$|document-unprintable-error"
)
n=0
for c in "${CASES[@]}"; do
    IFS='|' read -r name doc pattern reason <<< "$c"
    n=$((n + 1))
    expect_end "$name" aborted "$pattern" "$reason" "$(submit color "hostile-$n" application/pdf "$T/docs/$doc")"
    wait_no_renderer || bad "$name: the renderer still runs after the job ended"
done

[ -e "$WRITTEN" ] && bad "a renderer wrote $WRITTEN"
grep -q "$SECRET_TEXT" "$T/app.log" && bad "the log carries the secret"
# Every renderer's private folder was removed.
folders=$(sed -n 's/.*Ghostscript (process [0-9]*) runs as uid [0-9]* in \([^,]*\),.*/\1/p' "$T/app.log" | sort -u)
[ -n "$folders" ] || bad "the log names no renderer folder"
for f in $folders; do
    [ -e "$f" ] && bad "the renderer's folder $f is left behind"
done

# The next job prints.
id=$(submit color after-hostile application/pdf "$T/docs/document-a4.pdf")
expect_end "a PDF after them" completed '.*' 'job-completed-successfully' "$id"
[ -s "$(job_output after-hostile)" ] || bad "the PDF after the hostile ones left no output"

# ---------------------------------------------------------------------------
# A long limit: the renderer seen while it works, then its job canceled.

app_stop
app_start -o renderer-timeout=600
id=$(submit color cancel-me application/pdf "$T/docs/bomb-cpu.pdf")
[ -n "$id" ] || die "the stroke bomb was not accepted"
gs_pid=
for _ in $(seq 1 300); do
    gs_pid=$(renderer_children | head -n 1)
    [ -n "$gs_pid" ] && break
    gs_pid=
    sleep 0.1
done
if [ -z "$gs_pid" ]; then
    bad "no renderer process was seen"
else
    env_list=$(tr '\0' '\n' < "/proc/$gs_pid/environ" | sed 's/=.*//' | sort | tr '\n' ' ')
    [ "$env_list" = "HOME LC_ALL PATH TEMP TMP TMPDIR " ] || bad "the renderer's environment holds: $env_list"
    folder=$(tr '\0' '\n' < "/proc/$gs_pid/environ" | sed -n 's/^TMPDIR=//p')
    [ "$(readlink "/proc/$gs_pid/cwd")" = "$folder" ] || bad "the renderer does not run in its folder $folder"
    [ "$(stat -c %a "$folder")" = 700 ] || bad "the renderer's folder $folder has mode $(stat -c %a "$folder")"
    [ "$(ls "$folder")" = document.pdf ] || bad "the renderer's folder holds: $(ls "$folder" | tr '\n' ' ')"
    grep -q -- "--permit-file-read=$folder/document.pdf" <(tr '\0' '\n' < "/proc/$gs_pid/cmdline") ||
        bad "the renderer may read more than its document: $(tr '\0' ' ' < "/proc/$gs_pid/cmdline")"
    uid=$(awk '/^Uid:/ { print $2 }' "/proc/$gs_pid/status")
    groups=$(awk '/^Groups:/ { $1 = ""; print }' "/proc/$gs_pid/status" | tr -d ' ')
    if [ "$(id -u)" = 0 ]; then
        [ "$uid" = "$(id -u nobody)" ] || bad "the renderer runs as uid $uid, not nobody"
        [ -z "$groups" ] || bad "the renderer keeps the groups $groups"
        [ "$(stat -c %U "$folder")" = nobody ] || bad "the renderer's folder belongs to $(stat -c %U "$folder")"
        # What that account can open: not the secret, not the state files.
        for f in "$SECRET_DIR/secret.txt" "$SECRET_DIR/other.state" "$T/state/zl-printer-app.state"; do
            setpriv --reuid="$uid" --regid="$(id -g nobody)" --clear-groups cat "$f" > /dev/null 2>&1 &&
                bad "the renderer's account can read $f"
        done
        log "the renderer runs as nobody (uid $uid) in $folder, environment: $env_list"
    else
        log "not root: the renderer keeps the server's account (uid $uid)"
    fi
fi
job_request Cancel-Job color "$id" > "$T/req/cancel.out" ||
    bad "Cancel-Job failed: $(tail -n 3 "$T/req/cancel.out")"
expect_end "a canceled stroke bomb" canceled '.*' 'job-canceled' "$id"
wait_no_renderer || bad "the renderer of the canceled job still runs"
[ -n "${folder:-}" ] && [ -e "$folder" ] && bad "the canceled job's renderer folder $folder is left behind"

id=$(submit color after-cancel application/pdf "$T/docs/document-a4.pdf")
expect_end "a PDF after the canceled one" completed '.*' 'job-completed-successfully' "$id"

app_stop
if [ "$failures" -gt 0 ]; then
    echo "printer_app_renderer: $failures failure(s)" >&2
    exit 1
fi
log "all checks passed"
