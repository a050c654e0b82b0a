#!/bin/bash
# The printer application prints the imageable area of the PPD's page size,
# as CUPS gives it to the filter, whatever the document format:
#  - it announces the PPD's margins (12 points: 423 hundredths of a mm);
#  - a PWG raster page (the whole sheet) with a one-pixel frame on the edge
#    of the imageable area arrives with the frame on the first and last rows
#    and columns of the printed page (Letter at 600 dpi, A4 at 300 dpi);
#  - a JPEG is placed inside the imageable area;
#  - the same PDF printed through a private cupsd on a ZLColorLaser.ppd
#    queue (CUPS's filters, Ghostscript started with the PPD's margins, the
#    built ZLRasterToPCL) and through the application gives pages of the same
#    size with the same content at the same pixels: the decoded pages are
#    compared pixel by pixel. The two Ghostscript runs differ (CUPS's raster
#    device, the application's PPM device), so pixels on the edges of text
#    may differ; solid areas must match exactly.
#
# Usage: printer_app_imageable_test.sh <source-dir> <build-dir>

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
. "$SRC/tests/system/lib/printer_app_prologue.sh" printer_app_imageable
CHECK=$BUILD/tests/cups_e2e_check

. "$SRC/tests/system/lib/private_cupsd.sh"

for tool in cupsd lp lpstat lpadmin gs; do
    command -v "$tool" >/dev/null 2>&1 || die "$tool is not installed"
done
[ -x "$CHECK" ] || die "$CHECK is not built"

test_cleanup() {
    [ -n "$T" ] && cupsd_stop "$T/cups"
}
app_test_folder --open imageable test_cleanup

app_start
app_add img zl_color_laser
log "zl-printer-app $APP_PID on 127.0.0.1:$APP_PORT"

# The stream of the application's job NAME (submitted with submit).
app_stream() {  # NAME ID
    wait_job img "$2" 120 || die "job $2 ($1) did not end"
    [ "$JOB_STATE" = completed ] || bad "job $2 ($1): $JOB_STATE, $JOB_MESSAGE"
    STREAM=$T/out/$1.prn
    [ -f "$STREAM" ] || STREAM=$(ls "$T"/out/*"$1"*.prn 2>/dev/null | head -n 1)
    [ -n "$STREAM" ] && [ -f "$STREAM" ] || die "job $2 ($1) wrote no stream"
}
# box_mean PAGE:X:Y:W:H: "<r>,<g>,<b> <inked>/<pixels>" of the box in FACTS.
box_mean() { echo "$FACTS" | grep "^box $1 mean " | awk '{print $4, $6}'; }

# ---------------------------------------------------------------------------
# The margins announced.

cat > "$T/req/printer.test" <<'EOF'
{
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  STATUS successful-ok
}
EOF
attrs=$(timeout 30 ipptool -tv "$(printer_uri img)" "$T/req/printer.test" 2>&1)
for side in left right top bottom; do
    grep -qE "^ *media-$side-margin-supported \(integer\) = 423$" <<< "$attrs" ||
        bad "media-$side-margin-supported is not the PPD's 12 points: $(grep "media-$side-margin-supported" <<< "$attrs")"
done
for side in left right top bottom; do
    grep -E '^ *media-col-default ' <<< "$attrs" | grep -q "media-$side-margin=423 " ||
        bad "media-col-default has not the PPD's $side margin: $(grep -E '^ *media-col-default ' <<< "$attrs")"
done

# ---------------------------------------------------------------------------
# PWG raster: the whole sheet, a frame on the imageable area's edge.

# frame_case NAME DPI SHEET-W SHEET-H PAGE-SIZE LEFT TOP WIDTH HEIGHT
frame_case() {
    local name=$1 dpi=$2 sw=$3 sh=$4 size=$5 l=$6 t=$7 w=$8 h=$9 id
    "$RASTERGEN" --pwg --dpi "$dpi" --width "$sw" --height "$sh" --page-size "$size" \
        --pattern frame --frame "$l,$t,$w,$h" "$T/docs/$name.pwg" || die "zlrastergen $name failed"
    id=$(submit img "$name" image/pwg-raster "$T/docs/$name.pwg")
    [ -n "$id" ] || { bad "$name: the job was not accepted"; return; }
    app_stream "$name" "$id"
    FACTS=$("$CHECK" "$STREAM" "1:0:0:$w:1" "1:0:$((h - 1)):$w:1" "1:0:0:1:$h" "1:$((w - 1)):0:1:$h" \
        "1:1:1:$((w - 2)):$((h - 2))" 2>&1) || bad "$name: checker: $FACTS"
    echo "$FACTS" | grep -qE "^page 1 ${w}x${h} colour " ||
        bad "$name: the page is not the imageable area ${w}x${h}: $(echo "$FACTS" | grep '^page ')"
    for box in "1:0:0:$w:1" "1:0:$((h - 1)):$w:1" "1:0:0:1:$h" "1:$((w - 1)):0:1:$h"; do
        read -r mean ink <<< "$(box_mean "$box")"
        [ "$mean" = 0,0,0 ] && [ "${ink%/*}" = "${ink#*/}" ] || bad "$name: edge $box is $mean ($ink inked), not the black frame"
    done
    read -r mean ink <<< "$(box_mean "1:1:1:$((w - 2)):$((h - 2))")"
    [ "$mean" = 255,255,255 ] && [ "${ink%/*}" = 0 ] || bad "$name: inside the frame is $mean ($ink inked), not white"
    log "$name: ${sw}x${sh} sheet printed as $(echo "$FACTS" | grep '^page ' | awk '{print $3}'), the frame on its edge"
}
# Letter at 600 dpi: 12-point margins are 100 pixels; 588 x 768 points.
frame_case frame-letter-600 600 5100 6600 na_letter_8.5x11in 100 100 4900 6400
# A4 at 300 dpi: 2480 x 3508 pixels; 571 x 818 points are 2379.2 x 3408.3.
frame_case frame-a4-300 300 2480 3508 iso_a4_210x297mm 50 50 2379 3408

# ---------------------------------------------------------------------------
# JPEG: PAPPL places the picture inside the margins; a black picture of the
# imageable area's proportions, scaled to fit, covers the printed page.

gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -g490x640 -r72 -o "$T/docs/black.jpg" \
    -c '0 setgray 0 0 490 640 rectfill showpage' || die "gs failed"
id=$(submit img black-jpeg image/jpeg "$T/docs/black.jpg" "keyword print-scaling fit")
if [ -n "$id" ]; then
    app_stream black-jpeg "$id"
    FACTS=$("$CHECK" "$STREAM" 2>&1) || bad "black-jpeg: checker: $FACTS"
    echo "$FACTS" | grep -qE '^page 1 4900x6400 colour inked 31360000$' ||
        bad "black-jpeg: the picture does not fill the imageable area: $(echo "$FACTS" | grep -E '^(page|extent) ')"
else
    bad "black-jpeg: the job was not accepted"
fi

# ---------------------------------------------------------------------------
# PDF through a private cupsd and through the application.

# A Letter page: 12-point bands along the four edges of the imageable area
# (left red, right green, top blue, bottom black), two squares and a line of
# text. At 600 dpi every edge but the text's lies on a pixel boundary.
cat > "$T/docs/bands.ps" <<'EOF'
%!PS
<< /PageSize [612 792] >> setpagedevice
1 0 0 setrgbcolor 12 12 12 768 rectfill
0 1 0 setrgbcolor 588 12 12 768 rectfill
0 0 1 setrgbcolor 12 768 588 12 rectfill
0 setgray 12 12 588 12 rectfill
1 0 1 setrgbcolor 72 72 144 144 rectfill
0 1 1 setrgbcolor 396 576 144 144 rectfill
0 setgray /Helvetica findfont 24 scalefont setfont 72 400 moveto (Imageable area) show
showpage
EOF
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=letter -o "$T/docs/bands.pdf" \
    "$T/docs/bands.ps" || die "gs failed"
chmod -R a+rX "$T/docs"

# The server's programs: the stock ones, the built filter beside CUPS's
# filters, a capture backend of the test.
SERVERBIN=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
C=$T/cups
CB=$C/bin
mkdir -p "$CB/filter" "$CB/backend" "$C/capture" "$C/root/ppd"
chmod 755 "$C" "$CB" "$CB/filter" "$CB/backend"
for entry in "$SERVERBIN"/*; do
    name=$(basename "$entry")
    case $name in
    filter)
        for f in "$entry"/*; do ln -s "$f" "$CB/filter/"; done
        ;;
    backend | backend-available | driver) ;;
    *) ln -s "$entry" "$CB/$name" ;;
    esac
done
install -m 755 "$FILTER" "$CB/filter/ZLRasterToPCL" || die "cannot copy the filter"
cat > "$CB/backend/zlcapture" <<'EOF'
#!/bin/sh
if [ $# -eq 0 ]; then
    echo 'direct zlcapture "Unknown" "ZL capture backend"'
    exit 0
fi
dir=${DEVICE_URI#zlcapture:}
if [ $# -ge 6 ]; then cat "$6"; else cat; fi > "$dir/job-$1.part" || exit 1
mv "$dir/job-$1.part" "$dir/job-$1.pcl"
EOF
if [ "$(id -u)" -eq 0 ]; then chmod 700 "$CB/backend/zlcapture"; else chmod 755 "$CB/backend/zlcapture"; fi
chmod 777 "$C/capture"

cupsd_start "$C" 600 "ServerBin $CB"
log "private cupsd $CUPSD_PID on $CUPSD_SOCK"
timeout 60 lpadmin -p zlq -E -v "zlcapture:$C/capture" -P "$T/ppd/ZLColorLaser.ppd" \
    -o printer-error-policy=abort-job > "$T/lpadmin.out" 2>&1 || die "lpadmin failed: $(cat "$T/lpadmin.out")"
out=$(timeout 60 lp -d zlq -t bands "$T/docs/bands.pdf" 2>&1) || die "lp failed: $out"
cid=$(echo "$out" | sed -n 's/^request id is zlq-\([0-9]*\) .*/\1/p')
[ -n "$cid" ] || die "lp said: $out"
for _ in $(seq 1 600); do
    [ -f "$C/capture/job-$cid.pcl" ] && break
    timeout 10 lpstat -W completed -o zlq 2>/dev/null | grep -q "^zlq-$cid " && break
    sleep 0.2
done
CUPS_STREAM=$C/capture/job-$cid.pcl
[ -f "$CUPS_STREAM" ] || die "CUPS's job $cid left no stream"

id=$(submit img bands application/pdf "$T/docs/bands.pdf")
[ -n "$id" ] || die "the application did not take the PDF"
app_stream bands "$id"
APP_STREAM=$STREAM

# The same facts of both: page size, the bands' and squares' boxes (inside
# each, 2 pixels in from its edges; the side bands below the top band and
# above the bottom one, drawn after them) and the extent of the ink.
BOXES="1:2:102:96:6196 1:4802:102:96:6196 1:2:2:4896:96 1:2:6302:4896:96 1:502:4702:1196:1196 1:3202:502:1196:1196"
WANT=("255,0,0" "0,255,0" "0,0,255" "0,0,0" "255,0,255" "0,255,255")
for which in CUPS APP; do
    stream=${which}_STREAM
    FACTS=$("$CHECK" "${!stream}" $BOXES 2>&1) || bad "$which: checker: $FACTS"
    echo "$FACTS" | grep -qE '^page 1 4900x6400 colour ' ||
        bad "$which: the page is not Letter's imageable area: $(echo "$FACTS" | grep '^page ')"
    i=0
    for box in $BOXES; do
        read -r mean ink <<< "$(box_mean "$box")"
        [ "$mean" = "${WANT[$i]}" ] || bad "$which: box $box is $mean, not ${WANT[$i]}"
        i=$((i + 1))
    done
    extent=$(echo "$FACTS" | grep '^extent 1 ')
    [ "$extent" = "extent 1 0 0 4899 6399" ] || bad "$which: the ink does not reach the page's edges: $extent"
    log "$which: $(echo "$FACTS" | grep '^page ') $extent"
done
cmp=$("$CHECK" --compare "$CUPS_STREAM" "$APP_STREAM" 2>&1) || bad "the streams do not compare: $cmp"
log "CUPS against the application: $(echo "$cmp" | tr '\n' ' ')"
read -r _ _ size1 size2 _ differing _ max <<< "$(echo "$cmp" | grep '^compare 1 ')"
[ "$size1" = "$size2" ] || bad "the pages differ in size: $size1, $size2"
# Text edges may be shaded differently by the two Ghostscript devices: at
# most 1 in 1,000 pixels (the text line is about 20,000 pixels of edge).
[ -n "$differing" ] && [ "$differing" -le 31360 ] ||
    bad "the pages differ in $differing pixels (max $max)"

if [ -n "${ZL_APP_KEEP:-}" ]; then
    "$BUILD/zlpcl-inspect" render "$CUPS_STREAM" "$T/cups-page" >/dev/null
    "$BUILD/zlpcl-inspect" render "$APP_STREAM" "$T/app-page" >/dev/null
fi

log "$failures failures"
[ "$failures" -eq 0 ]
