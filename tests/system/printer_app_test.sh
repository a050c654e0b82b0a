#!/bin/bash
# The printer application against real clients, on loopback only.
#
# zl-printer-app runs on a free 127.0.0.1 port with its own state folder,
# no DNS-SD daemon to register with and file:// devices. The test checks:
#  - CUPS's IPP test suites (ipp-everywhere.test, ipp-2.0.test, ipp-1.1.test
#    from cups-ipp-utils) against a colour and a dithered printer: every
#    test passes except the ones listed in ALLOWED_FAILURES with the reason;
#  - byte identity: PWG raster pages printed through the application and,
#    cut to the imageable area of the PPD's page size as CUPS gives pages to
#    the filter, through the CUPS filter with the PPD choices the settings
#    table maps the job's attributes to give the same stream (job-information
#    values masked);
#  - bad input (a PDF that is not one, PWG raster cut short, a JPEG of 1 x
#    60,000 pixels, a dither library without a full path, a device that
#    takes no data): each job ends with a clear state and reason (the filter
#    library's messages in the log with the job's tag), and the application
#    keeps serving;
#  - 200 jobs at once: every job completes and its output holds its own
#    page only;
#  - the user-authentication password travels in the MJL job only: not in
#    Get-Job-Attributes, the log or the state file.
#
# Usage: printer_app_test.sh <source-dir> <build-dir>

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
. "$SRC/tests/system/lib/printer_app_prologue.sh" printer_app

app_test_folder ""

app_start
# The suites' printers, and two that print the compared jobs only.
app_add color zl_color_laser
app_add dither zl_color_laser_dithered
app_add idc zl_color_laser
app_add idd zl_color_laser_dithered
log "zl-printer-app $APP_PID on 127.0.0.1:$APP_PORT"

# ---------------------------------------------------------------------------
# Documents.

G="gs -q -dSAFER -dBATCH -dNOPAUSE"
cat > "$T/docs/page.ps" <<'EOF'
%!PS
/Helvetica findfont 24 scalefont setfont
1 0 0 setrgbcolor 72 72 144 144 rectfill
0 0 1 setrgbcolor 300 400 100 100 rectfill
0 setgray 72 600 moveto (ZL printer application) show
showpage
EOF
$G -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o "$T/docs/document-a4.pdf" "$T/docs/page.ps" || die "gs failed"
$G -sDEVICE=pdfwrite -sPAPERSIZE=letter -o "$T/docs/document-letter.pdf" "$T/docs/page.ps" || die "gs failed"
cp "$T/docs/page.ps" "$T/docs/document-a4.ps"
cp "$T/docs/page.ps" "$T/docs/document-letter.ps"
$G -sDEVICE=jpeg -r30 -sPAPERSIZE=letter -o "$T/docs/color.jpg" "$T/docs/page.ps" || die "gs failed"
$G -sDEVICE=jpeggray -r30 -sPAPERSIZE=letter -o "$T/docs/gray.jpg" "$T/docs/page.ps" || die "gs failed"
for r in 300 600; do
    d=$T/docs/pwg-raster-samples-${r}dpi/srgb-8
    mkdir -p "$d"
    "$RASTERGEN" --pwg --letter --dpi $r --pattern text "$d/document-letter-srgb-8-${r}dpi.pwg" ||
        die "zlrastergen failed"
    cp "$d/document-letter-srgb-8-${r}dpi.pwg" "$d/onepage-letter-srgb-8-${r}dpi.pwg"
done

# ---------------------------------------------------------------------------
# CUPS's IPP test suites. The test files name their documents relative to
# themselves: they run from a copy beside the documents.

# Failures that cannot pass, with the reason (test name|reason).
ALLOWED_FAILURES=(
    "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes|overrides-supported: PAPPL 1.3 implements no page overrides (PWG 5100.6), so the printer cannot claim document-number and pages"
    "Print-Job with job-hold-until|PAPPL 1.3 leaves job-state-reasons out of the Print-Job response of a job held with job-hold-until"
)
allowed() {
    local name=$1 entry
    for entry in "${ALLOWED_FAILURES[@]}"; do
        [ "${entry%%|*}" = "$name" ] && return 0
    done
    return 1
}

for s in ipp-everywhere ipp-2.0 ipp-1.1; do
    cp "/usr/share/cups/ipptool/$s.test" "$T/docs/" || die "cups-ipp-utils has no $s.test"
done
sleep 1  # printer-up-time must be above 0
for printer in color dither; do
    for s in ipp-everywhere ipp-2.0 ipp-1.1; do
        out=$T/suite-$printer-$s.out
        (cd "$T/docs" && timeout 600 ipptool -t -I -f document-letter.pdf "$(printer_uri $printer)" "./$s.test") \
            > "$out" 2>&1
        pass=$(grep -c '\[PASS\]' "$out")
        fail=$(grep -c '\[FAIL\]' "$out")
        skip=$(grep -c '\[SKIP\]' "$out")
        log "$s on $printer: $pass passed, $fail failed, $skip skipped"
        [ "$pass" -gt 0 ] || bad "$s on $printer: no test passed"
        while IFS= read -r line; do
            name=$(sed -e 's/^ *//' -e 's/ *\[FAIL\]$//' <<< "$line")
            if ! allowed "$name"; then
                bad "$s on $printer: $name"
                grep -A12 -F "$line" "$out" | sed -n '2,12p' >&2
            fi
        done < <(grep '\[FAIL\]' "$out" | sort -u)
    done
done

# ---------------------------------------------------------------------------
# Byte identity with the filter. Each case: printer, PWG raster (rastergen
# options), the job's IPP attributes, the filter's PPD and options and copies.

# The application prints the imageable area of the PPD's page size, as CUPS
# gives it to the filter: the filter's input is the same page cut to that
# area (CROP, in pixels: the PPD's 12-point margins; pages whose sheet is no
# PPD size have the PPD's custom-size margins, also 12 points).
raster() {  # raster NAME CROP rastergen-options...
    local name=$1 crop=$2
    shift 2
    "$RASTERGEN" --pwg "$@" "$T/docs/$name.pwg" || die "zlrastergen $name failed"
    "$RASTERGEN" --pwg --crop "$crop" "$@" "$T/docs/$name.crop.pwg" || die "zlrastergen $name failed"
}
# Grey pages: PWG raster (sGray) for the application, the same pixels as an
# RGB CUPS raster for the filter, which takes RGB only.
gray_raster() {  # gray_raster NAME CROP rastergen-options...
    local name=$1 crop=$2
    shift 2
    "$RASTERGEN" --pwg --gray "$@" "$T/docs/$name.pwg" || die "zlrastergen $name failed"
    "$RASTERGEN" --gray --crop "$crop" "$@" "$T/docs/$name.crop.ras" || die "zlrastergen $name failed"
}
raster letter600 100,100,4900,6400 --letter --dpi 600 --pattern bars
raster letter300 50,50,2450,3200 --letter --dpi 300 --pattern photo
# 144 x 96 points: no PPD size.
raster letter1200 200,200,2000,1200 --width 2400 --height 1600 --dpi 1200 --pattern gradient --page-size na_letter_8.5x11in
# A4's imageable area, 571 x 818 points, is 4758.3 x 6816.7 pixels.
raster a4 100,100,4758,6817 --width 4960 --height 7016 --dpi 600 --pattern text --page-size iso_a4_210x297mm
raster small 100,100,400,200 --width 600 --height 400 --dpi 600 --pattern photo --page-size na_letter_8.5x11in
gray_raster gray600 100,100,4900,6400 --letter --dpi 600 --pattern text
gray_raster grayramp 100,100,2200,1600 --width 2400 --height 1800 --dpi 600 --pattern gradient --page-size na_letter_8.5x11in
gray_raster gray1200 200,200,2000,1200 --width 2400 --height 1600 --dpi 1200 --pattern bars --page-size na_letter_8.5x11in

# The PPD of a printer whose switches add the authentication wrapper and the
# job-account options (what the application adds for them).
{
    cat "$T/ppd/ZLColorLaser.ppd"
    echo
    echo '*APDialogExtension: "ZELUserAuth"'
    for k in ZLJobAccountName ZLJobAccountID; do
        printf '*OpenUI *%s: PickOne\n*Default%s: None\n*%s None: ""\n*CloseUI: *%s\n' $k $k $k $k
    done
} > "$T/ppd/ZLColorLaser-auth.ppd"
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n' | tr a-f A-F; }

CASES=(
    # name | printer | raster | IPP attributes (;-separated) | PPD | copies | filter options
    "defaults|idc|letter600||ZLColorLaser.ppd|1|media=Letter"
    "mono-duplex-300|idc|letter300|keyword print-color-mode monochrome;keyword sides two-sided-long-edge|ZLColorLaser.ppd|1|media=Letter ZLControl=Gray ZLDuplex=DuplexNoTumble ZLResolution=300x300dpi"
    "short-edge-1200|idc|letter1200|keyword sides two-sided-short-edge|ZLColorLaser.ppd|1|media=Letter ZLDuplex=DuplexTumble ZLResolution=1200x1200dpi"
    "zl-settings|idc|letter600|boolean zl-toner-save true;keyword zl-trapping wide;keyword zl-color-matching office;keyword zl-color-render-style vivid;boolean zl-high-gloss true;keyword zl-paper-size-check off;keyword zl-media-weight heavy;integer print-darkness 80|ZLColorLaser.ppd|1|media=Letter ZLTonerSave=True ZLTrapping=Wide ZLControl=Office ZLColorRenderStyle=Vivid ZLHighGlossMode=True ZLPaperSizeCheck=False ZLMediaWeight=Heavy ZLDensity=2"
    "trays-media|idc|a4|collection media-col {MEMBER keyword media-size-name iso_a4_210x297mm MEMBER keyword media-source manual MEMBER keyword media-type cardstock}|ZLColorLaser.ppd|1|media=A4 ZLPaperSource=MPT ZLManualFeed=True ZLMediaType=Cardstock"
    "tray2-darkness|idc|a4|collection media-col {MEMBER keyword media-size-name iso_a4_210x297mm MEMBER keyword media-source tray-2};integer print-darkness -30|ZLColorLaser.ppd|1|media=A4 ZLPaperSource=Tray2 ZLDensity=-1"
    "collated-copies|idc|letter600|integer copies 3|ZLColorLaser.ppd|3|media=Letter Collate=True"
    "uncollated-copies|idc|letter600|integer copies 2;keyword multiple-document-handling separate-documents-uncollated-copies|ZLColorLaser.ppd|2|media=Letter Collate=False"
    "printer-collates|idc|letter600|integer copies 2;boolean zl-printer-collates true|ZLColorLaser.ppd|2|media=Letter ZLHardCollate=True"
    "photo|idc|small|keyword print-content-optimize photo|ZLColorLaser.ppd|1|media=Letter ZLPhotoMode=True"
    "dither-defaults|idd|gray600||ZLColorLaser-Dither.ppd|1|media=Letter"
    "dither-settings|idd|grayramp|keyword zl-dither-pattern lines;keyword zl-dither-size fine;integer zl-brightness 20;integer zl-contrast -30|ZLColorLaser-Dither.ppd|1|media=Letter ZLDitherPattern=LineArt ZLDitherSize=Fine ZLDitherBrightness=20 ZLDitherContrast=-30"
    "dither-1200|idd|gray1200|resolution printer-resolution 1200x1200dpi|ZLColorLaser-Dither.ppd|1|media=Letter ZLResolution=1200x1200dpi"
    "auth-account|idc|small|boolean zl-user-authentication true;boolean zl-job-accounting true;text zl-user-auth-account acct7;text zl-user-auth-password Pw-7tango;name zl-job-account-name Team A;text zl-job-account-id 4711|ZLColorLaser-auth.ppd|1|media=Letter ZLUseUserAuth=1 ZLUAUserName=acct7 ZLUAPassword=Pw-7tango ZLJAUserID=0 ZLJobAccountName=$(hex 'Team A') ZLJobAccountID=$(hex 4711)"
    "auth-id|idc|small|boolean zl-user-authentication true;boolean zl-job-accounting true;text zl-job-account-id 99|ZLColorLaser-auth.ppd|1|media=Letter ZLUseUserAuth=0 ZLUAUserName= ZLUAPassword= ZLJAUserID=0 ZLJobAccountName=$(hex alice) ZLJobAccountID=$(hex 99)"
)

for c in "${CASES[@]}"; do
    IFS='|' read -r name printer raster attrs ppd copies options <<< "$c"
    IFS=';' read -r -a list <<< "$attrs"
    # Text values with spaces are quoted for ipptool.
    args=()
    for a in "${list[@]}"; do
        [ -z "$a" ] && continue
        read -r type attr value <<< "$a"
        if [ "$type" = collection ]; then
            args+=("$type $attr $value")
        else
            args+=("$type $attr \"$value\"")
        fi
    done
    id=$(submit "$printer" "id-$name" image/pwg-raster "$T/docs/$raster.pwg" "${args[@]}")
    if [ -z "$id" ]; then
        bad "identity $name: the job was not accepted: $(grep -m1 status-code "$T/req/id-$name.out")"
        continue
    fi
    wait_job "$printer" "$id" || { bad "identity $name: job $id did not end"; continue; }
    [ "$JOB_STATE" = completed ] || { bad "identity $name: job $id $JOB_STATE: $JOB_MESSAGE"; continue; }
    input=$T/docs/$raster.crop.pwg
    [ -f "$T/docs/$raster.crop.ras" ] && input=$T/docs/$raster.crop.ras
    filter_run "$T/id-$name.filter" "$T/ppd/$ppd" "$printer" alice "id-$name" "$copies" "$options" \
        "$input" || { bad "identity $name: the filter failed: $(cat "$T/id-$name.filter.err")"; continue; }
    if ! "$COMPARE" "$T/id-$name.filter" "$(job_output id-$name)" > "$T/id-$name.cmp" 2>&1; then
        bad "identity $name: the streams differ: $(cat "$T/id-$name.cmp")"
    fi
done
log "identity: ${#CASES[@]} cases compared"

# The password reached the printer inside the MJL job, and nowhere else.
grep -q 'PASSWORD="Pw-7tango" TYPE=2' "$(job_output id-auth-account)" ||
    bad "the authentication job does not carry the account's password"
grep -q 'ZELACCESSCONTROL ID="' "$(job_output id-auth-id)" ||
    bad "the authentication job without an account does not send the access ID"
grep -rqF 'Pw-7tango' "$T/app.log" "$T/app.out" "$T/state" && bad "the password is in the log or the state folder"
attrs=$(job_attrs idc "$(sed -n 's/^ *job-id (integer) = \([0-9]*\)$/\1/p' "$T/req/id-auth-account.out" | head -n 1)")
grep -q 'zl-user-auth-password (textWithoutLanguage) = (hidden)' <<< "$attrs" ||
    bad "Get-Job-Attributes does not hide the password: $(grep zl-user-auth <<< "$attrs")"
grep -qF 'Pw-7tango' <<< "$attrs" && bad "Get-Job-Attributes shows the password"

# The job-account and authentication-account settings are announced (text,
# no -supported), so that PAPPL's own submit command sends them.
out=$(ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 timeout 60 "$APP" submit \
    -u "$(printer_uri idc)" -t acct-submit -o zl-job-accounting=true \
    -o "zl-job-account-name='Team B'" -o zl-job-account-id=42 "$T/docs/document-letter.pdf" 2>&1)
id=$(sed -n 's/^\(.*-\)\{0,1\}\([0-9][0-9]*\)$/\2/p' <<< "$out" | tail -n 1)
if [ -z "$id" ]; then
    bad "zl-printer-app submit with the job-account settings failed: $out"
elif ! wait_job idc "$id" || [ "$JOB_STATE" != completed ]; then
    bad "the submitted job $id with the job-account settings did not complete: ${JOB_STATE:-} ${JOB_MESSAGE:-}"
elif ! {
    for _ in $(seq 1 50); do
        [ "$(tail -c 9 "$(job_output acct-submit)" 2>/dev/null)" = $'\x1b%-12345X' ] && break
        sleep 0.1
    done
    grep -aqF 'JOBACCOUNTID=42 USERID="Team B"' "$(job_output acct-submit)"
}; then
    bad "zl-printer-app submit -o zl-job-account-name/-id do not reach the printer: $(grep -a ZELJOBACCOUNTJOB "$(job_output acct-submit)")"
else
    log "zl-printer-app submit sends the job-account settings"
fi

# ---------------------------------------------------------------------------
# The ZL settings in the users' languages: the ZL Settings page and PAPPL's
# printing defaults in the browser's language. (The suites above check that
# the answers carry no attribute twice, which a strings resource would make
# PAPPL 1.3 do.)

python3 - "$APP_PORT" > "$T/l10n.out" 2>&1 <<'EOF' || bad "the ZL settings are not shown in every language: $(cat "$T/l10n.out")"
import sys, urllib.request
port = sys.argv[1]
def page(path, lang):
    req = urllib.request.Request("http://127.0.0.1:%s%s" % (port, path), headers={"Accept-Language": lang})
    return urllib.request.urlopen(req, timeout=30).read().decode()
# language, page, texts it must show (a setting, a value, the page's own)
cases = [
    ("ja", "/color/zl", ["トナー節約", "狭い", "オン", "部門管理", "変更を保存"]),
    ("de-DE,de;q=0.9", "/color/zl", ["Tonersparmodus", "Schmal", "Ein", "Benutzerauthentifizierung"]),
    ("fr", "/color/zl", ["Économie de toner", "Étroit", "Activé", "Assemblage par l'imprimante"]),
    ("en", "/color/zl", ["Toner Save", "Narrow", "On", "Job Accounting"]),
    ("ja", "/dither/zl", ["ハーフトーンパターン", "ドット"]),
    ("de", "/color/printing", ["Tonersparmodus", "Farbüberfüllung"]),
]
failed = []
for lang, path, texts in cases:
    body = page(path, lang)
    for text in texts:
        if text not in body:
            failed.append("%s %s: %s" % (lang, path, text))
print("; ".join(failed) or "ok")
sys.exit(1 if failed else 0)
EOF
log "the ZL settings in en, ja, de, fr: $(cat "$T/l10n.out")"

# ---------------------------------------------------------------------------
# Bad input: every job ends with a clear state and reason.

printf 'This is not a PDF file.\n' > "$T/docs/not-a-pdf.pdf"
head -c 2500 "$T/docs/letter600.pwg" > "$T/docs/cut.pwg"
$G -sDEVICE=jpeg -g1x60000 -r72 -o "$T/docs/tall.jpg" -c showpage || die "gs failed"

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
    log "$name: $JOB_STATE, \"$JOB_MESSAGE\" ($JOB_REASONS)"
}
expect_end "not a PDF" aborted '^Unable to render the PDF document: the file is not a PDF file$' \
    document-format-error "$(submit color bad-pdf application/pdf "$T/docs/not-a-pdf.pdf")"
expect_end "PWG raster cut short" aborted '^Page 1: raster data ends early \([0-9]+ of 100980000 bytes\)$' \
    document-format-error "$(SUBMIT_CREATE=1 submit color bad-cut image/pwg-raster "$T/docs/cut.pwg")"
# The stream of a page cut short is closed: page footer, job end, universal exit.
if [ -f "$(job_output bad-cut)" ]; then
    "$BUILD/zlpcl-inspect" list "$(job_output bad-cut)" > "$T/bad-cut.list" 2>&1 ||
        bad "the stream of the cut page does not decode: $(tail -n 3 "$T/bad-cut.list")"
    tail -c 9 "$(job_output bad-cut)" | grep -q $'\x1b%-12345X' || bad "the stream of the cut page does not end with the universal exit"
else
    bad "the cut page left no stream"
fi
expect_end "JPEG of 1 x 60000 pixels" aborted '.' document-unprintable-error \
    "$(submit color bad-tall image/jpeg "$T/docs/tall.jpg")"

# A dither library that the PPD names without a full path: the job is
# aborted, and the library's own message is in the log with the job's tag,
# nowhere untagged (the PPD is read for every job; it is put back after).
cp "$T/ppd/ZLColorLaser-Dither.ppd" "$T/dither-ppd.saved"
sed -i 's#^\*ZLDitherLibrary: .*#*ZLDitherLibrary: "libzldither.so"#' "$T/ppd/ZLColorLaser-Dither.ppd"
id=$(submit dither bad-dither image/pwg-raster "$T/docs/gray600.pwg")
if [ -n "$id" ] && wait_job dither "$id" 180; then
    # PAPPL's log writes a quote as \".
    dither_text='The dither library \"libzldither.so\" is not given as a full path'
    [ "$JOB_STATE" = aborted ] || bad "a dither library without a full path: job $id is $JOB_STATE"
    grep -qF "] [Job $id] $dither_text" "$T/app.log" ||
        bad "a dither library without a full path: no \"[Job $id] $dither_text\" in the log"
    untagged=$(grep -hF 'is not given as a full path' "$T/app.log" "$T/app.out" | grep -vF "] [Job $id] ")
    [ -z "$untagged" ] || bad "a dither library without a full path: logged untagged: $untagged"
    log "a dither library without a full path: $JOB_STATE, \"$JOB_MESSAGE\", the job's log says why"
else
    bad "a dither library without a full path: the job was not accepted or did not end"
fi
mv "$T/dither-ppd.saved" "$T/ppd/ZLColorLaser-Dither.ppd"

# A device that takes no data: the job is aborted and the printer shows it.
app_add full zl_color_laser file:///dev/full
id=$(submit full dev-full image/pwg-raster "$T/docs/letter600.pwg")
if [ -n "$id" ] && wait_job full "$id"; then
    [ "$JOB_STATE" = aborted ] || bad "a device without room: job $id is $JOB_STATE"
    grep -q 'Unable to write print data' <<< "$JOB_MESSAGE" || bad "a device without room: job says \"$JOB_MESSAGE\""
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
    reasons=$(timeout 30 ipptool -tv "$(printer_uri full)" "$T/req/printer.test" | grep printer-state-reasons)
    grep -q offline <<< "$reasons" || bad "a device without room does not show in the printer's state: $reasons"
    log "a device without room: $JOB_STATE, \"$JOB_MESSAGE\"; $reasons"
else
    bad "a device without room: the job did not end"
fi

# ---------------------------------------------------------------------------
# 200 jobs at once, 20 clients submitting 10 each; every PNG image differs,
# so every page does.

# PAPPL 1.3 starts some of these jobs twice, or beside another job; each
# must still print once, into its own file.
BULK=200
bulk_submit color $BULK
for i in $(seq 1 $BULK); do
    id=$(cat "$T/req/bulk-$i.id")
    [ -n "$id" ] || { bad "bulk job $i was not accepted: $(grep -m1 status-code "$T/req/bulk-$i.out")"; continue; }
    wait_job color "$id" 300 || { bad "bulk job $i ($id) did not end"; continue; }
    [ "$JOB_STATE" = completed ] || bad "bulk job $i ($id): $JOB_STATE, $JOB_MESSAGE"
done
# Every stream: its own job name, one page, and a page no other job has.
own=0
: > "$T/bulk.hashes"
for i in $(seq 1 $BULK); do
    # A job can read as completed a moment before PAPPL has closed its
    # device: give the file a few seconds to end with the universal exit.
    for _ in $(seq 1 50); do
        [ "$(tail -c 9 "$(job_output bulk-$i)" 2>/dev/null)" = $'\x1b%-12345X' ] && break
        sleep 0.1
    done
    "$COMPARE" --summary "$(job_output bulk-$i)" > "$T/bulk-$i.sum" 2>&1 || { bad "bulk job $i: the stream does not decode: $(head -c 300 "$T/bulk-$i.sum")"; continue; }
    read -r name pages hash rest < "$T/bulk-$i.sum"
    hash=${hash%%:*}
    if [ "$name" = "\"bulk-$i\"" ] && [ "$pages" = 1 ] && [ -z "$rest" ]; then
        own=$((own + 1))
        echo "$hash" >> "$T/bulk.hashes"
    else
        bad "bulk job $i: the stream holds $(cat "$T/bulk-$i.sum")"
    fi
done
distinct=$(sort -u "$T/bulk.hashes" | wc -l)
[ "$distinct" -eq "$own" ] || bad "bulk jobs: $own streams but only $distinct different pages"
twice=$(grep -c "Started twice: the job is printed once." "$T/app.log")
log "$BULK jobs at once: $own streams with their own single page, $distinct different pages ($twice jobs started twice by PAPPL)"
timeout 30 ipptool -t "$(printer_uri color)" "$T/req/printer.test" > /dev/null ||
    bad "the application does not answer after the bad input and the 200 jobs"
kill -0 "$APP_PID" 2>/dev/null || bad "the application is no longer running"

echo "printer_app: $failures failures"
[ "$failures" -eq 0 ]
