#!/bin/bash
# End to end through a real CUPS server of the test's own.
#
# The built project is installed (cmake --install, DESTDIR) into a private
# tree; a private cupsd runs with that tree as its program folder (plus the
# stock CUPS filters and backends linked in), its own configuration, spool,
# log, cache and state folders, listening only on a local socket. Queues with
# our PPDs print to a capture backend of this test, which keeps every job's
# data stream in a file. Real PDF and PostScript documents go through CUPS's
# own chain (pdftopdf, the raster filter, ZLRasterToPCL); the captured streams
# are decoded and their pages, colours, job frame and options checked, among
# them what print dialogs and IPP clients send (sides, print-color-mode,
# Duplex, ColorModel, the page size by its PWG name, PageSize, media-col).
# cupsfilter runs the same chain without a server.
#
# Usage: cups_e2e_test.sh <source-dir> <build-dir>
# Needs: cups, cups-filters, ghostscript (ps2pdf). Runs as root (cupsd then
# runs filters as lp) or as a normal user. Any step that cannot be done is a
# failure, never a skip.

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
INSPECT=$BUILD/zlpcl-inspect
CHECK=$BUILD/tests/cups_e2e_check
JOB_TIMEOUT=${ZL_E2E_JOB_TIMEOUT:-180}
. "$SRC/tests/system/lib/private_cupsd.sh"

. "$SRC/tests/system/lib/test_report.sh" cups_e2e
T=
STAGE_BASE=
test_on_die() { [ -n "$T" ] && cupsd_error_tail "$T" 60; }

cleanup() {
    [ -n "$T" ] && cupsd_stop "$T"
    if [ -n "$T" ] && [ -z "${ZL_E2E_KEEP:-}" ]; then
        rm -rf "$T"
        [ -n "$STAGE_BASE" ] && rm -rf "$STAGE_BASE"
    elif [ -n "$T" ]; then
        echo "cups_e2e: kept $T ${STAGE_BASE:+and $STAGE_BASE}" >&2
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# ---------------------------------------------------------------------------
# Tools

for tool in cupsd lp lpstat lpadmin lpinfo cupsfilter ps2pdf cmake; do
    command -v "$tool" >/dev/null 2>&1 || die "$tool is not installed"
done
[ -x "$INSPECT" ] || die "$INSPECT is not built"
[ -x "$CHECK" ] || die "$CHECK is not built"
[ -x "$BUILD/ZLRasterToPCL" ] || die "$BUILD/ZLRasterToPCL is not built"
SERVERBIN=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
DATADIR=$(cups-config --datadir 2>/dev/null || echo /usr/share/cups)
[ -d "$SERVERBIN/filter" ] || die "no CUPS filter folder at $SERVERBIN/filter"

cupsd_accounts
ME=$(id -un)

T=$(mktemp -d /tmp/zl-cups-e2e.XXXXXX) || die "no temporary folder"
chmod 755 "$T"  # the filters run as $RUN_USER and read the PPDs below it
mkdir -p "$T/root/ppd" "$T/spool/tmp" "$T/log" "$T/cache" "$T/state" "$T/capture" "$T/docs"

# ---------------------------------------------------------------------------
# Documents. Letter pages (612 x 792 points): page 1 a red square at
# (72,72)-(216,216) and a blue one at (396,576)-(540,720); page 2 a green
# square at (396,72)-(540,216). A6 page (297 x 420): a magenta square at
# (100,100)-(200,200).

cat > "$T/docs/letter.ps" <<'EOF'
%!PS-Adobe-3.0
%%BoundingBox: 0 0 612 792
%%Pages: 2
%%EndComments
%%Page: 1 1
<< /PageSize [612 792] >> setpagedevice
1 0 0 setrgbcolor 72 72 144 144 rectfill
0 0 1 setrgbcolor 396 576 144 144 rectfill
showpage
%%Page: 2 2
<< /PageSize [612 792] >> setpagedevice
0 1 0 setrgbcolor 396 72 144 144 rectfill
showpage
%%EOF
EOF
cat > "$T/docs/a6.ps" <<'EOF'
%!PS-Adobe-3.0
%%BoundingBox: 0 0 297 420
%%Pages: 1
%%EndComments
%%Page: 1 1
<< /PageSize [297 420] >> setpagedevice
1 0 1 setrgbcolor 100 100 100 100 rectfill
showpage
%%EOF
EOF
timeout 60 ps2pdf "$T/docs/letter.ps" "$T/docs/letter.pdf" || die "ps2pdf failed"
timeout 60 ps2pdf -dDEVICEWIDTHPOINTS=297 -dDEVICEHEIGHTPOINTS=420 "$T/docs/a6.ps" \
    "$T/docs/a6.pdf" || die "ps2pdf failed"
chmod -R a+rX "$T/docs"

# Pixel boxes (x:y:w:h) of the patches. The raster covers the imageable area,
# 12 points in from every edge (the PPDs' ImageableArea), so at d dots per
# inch a point (px, py) is pixel ((px - 12) * d / 72, (top - py) * d / 72)
# with top = page height - 12. 100 x 100 pixels around each centre at 600 dpi.
RED=1050:5250:100:100     # centre (144,144)
BLUE=3750:1050:100:100    # centre (468,648)
GREEN=3750:5250:100:100   # centre (468,144), page 2
WHITE=2350:3100:100:100   # (300,400): nothing drawn
MAGENTA_1200=2250:4250:100:100  # A6 at 1200 dpi, centre (150,150)

# ---------------------------------------------------------------------------
# The project installed into a private tree, the way an administrator
# installs it (cmake --install), with DESTDIR.

# The filter loads code (the dither library, a plug-in) only from folders
# that no other account can change all the way up to "/", and /tmp is
# writable by everyone: the installed tree goes below a folder that passes
# and that the filters' account can reach.
RUN_UID=$(id -u "$RUN_USER")
# True when $1 and every folder above it are owned by root or the filters'
# account, not writable by group or others, no symbolic link, and
# searchable by the filters' account.
passes_for_code() {
    local d=$1 owner mode
    while :; do
        [ -L "$d" ] && return 1
        read -r owner mode <<< "$(stat -c '%u %a' "$d" 2>/dev/null)" || return 1
        [ -n "$owner" ] || return 1
        { [ "$owner" = 0 ] || [ "$owner" = "$RUN_UID" ]; } || return 1
        [ $((8#$mode & 8#022)) -eq 0 ] || return 1
        [ "$owner" = "$RUN_UID" ] || [ $((8#$mode & 8#001)) -ne 0 ] || return 1
        [ "$d" = / ] && return 0
        d=$(dirname "$d")
    done
}
for base in "$BUILD" /run /var/lib; do
    if [ -d "$base" ] && [ -w "$base" ] && passes_for_code "$base"; then
        STAGE_BASE=$(mktemp -d "$base/zl-cups-e2e-stage.XXXXXX") || die "no folder below $base"
        break
    fi
done
[ -n "$STAGE_BASE" ] || die "no folder for the installed tree passes the filter's rule for loaded code ($BUILD, /run, /var/lib)"
chmod 755 "$STAGE_BASE"
umask 022  # folders the install makes: not writable by group or others
STAGE=$STAGE_BASE/stage
if ! DESTDIR=$STAGE timeout 120 cmake --install "$BUILD" --prefix /usr > "$T/log/install.log" 2>&1; then
    cat "$T/log/install.log" >&2
    die "cmake --install failed"
fi
SBIN=$STAGE$SERVERBIN
PPDDIR=$STAGE/usr/share/ppd/ZLRasterToPCL
for f in "$SBIN/filter/ZLRasterToPCL" "$PPDDIR/ZLColorLaser.ppd"; do
    [ -f "$f" ] || die "the install put no $f"
done
[ -d "$SBIN/filter/PlugIns" ] || bad "the install made no plug-ins folder beside the filter"
[ -x "$SBIN/filter/ZLRasterToPCL" ] || bad "the installed filter is not executable"
cmp -s "$SBIN/filter/ZLRasterToPCL" "$BUILD/ZLRasterToPCL" || bad "the installed filter is not the built one"
[ -x "$STAGE/usr/bin/zlpcl-inspect" ] || bad "the install put no zlpcl-inspect"

# The colour-matching files where the PPD points, and the dither library
# where the dither PPD points.
ppd_value() { sed -n "s/^\*$2:[[:space:]]*\"\(.*\)\".*/\1/p" "$1" | head -n 1; }
CCM_PATH=$(ppd_value "$PPDDIR/ZLColorLaser.ppd" ZLCCMParamPath)
[ -n "$CCM_PATH" ] || bad "the installed PPD names no ZLCCMParamPath"
for f in "$SRC"/ppd/ccm/*.ccm; do
    cmp -s "$f" "$STAGE$CCM_PATH/$(basename "$f")" ||
        bad "colour-matching file $(basename "$f") is not installed in $CCM_PATH"
done
HAVE_DITHER=
if [ -f "$PPDDIR/ZLColorLaser-Dither.ppd" ]; then
    DITHER_LIB=$(ppd_value "$PPDDIR/ZLColorLaser-Dither.ppd" ZLDitherLibrary)
    if [ -f "$STAGE$DITHER_LIB" ]; then
        HAVE_DITHER=1
    else
        bad "the dither library is not installed where the dither PPD points ($DITHER_LIB)"
    fi
fi

# The server's program folder is the installed tree, with the stock CUPS
# filters and helper programs linked in beside ours. No stock backends and
# driver programs: listing devices or drivers would make them search the
# network; the only backend is the test's own.
for entry in "$SERVERBIN"/*; do
    name=$(basename "$entry")
    case $name in
    filter)
        for f in "$entry"/*; do
            [ -e "$SBIN/filter/$(basename "$f")" ] || ln -s "$f" "$SBIN/filter/"
        done
        ;;
    backend | backend-available | driver) ;;
    *)
        [ -e "$SBIN/$name" ] || ln -s "$entry" "$SBIN/$name"
        ;;
    esac
done
mkdir -p "$SBIN/backend" "$SBIN/driver"

# The capture backend: the job's data stream into capture/job-<id>.pcl
# (complete files only). As root it runs as root (mode 0700), so that it can
# write into the test's folder.
cat > "$SBIN/backend/zlcapture" <<'EOF'
#!/bin/sh
# zlcapture backend: zlcapture:<folder>
if [ $# -eq 0 ]; then
    echo 'direct zlcapture "Unknown" "ZL capture backend"'
    exit 0
fi
dir=${DEVICE_URI#zlcapture:}
if [ $# -ge 6 ]; then cat "$6"; else cat; fi > "$dir/job-$1.part" || exit 1
mv "$dir/job-$1.part" "$dir/job-$1.pcl"
EOF
if [ "$(id -u)" -eq 0 ]; then
    chmod 700 "$SBIN/backend/zlcapture"
else
    chmod 755 "$SBIN/backend/zlcapture"
fi

# Data folder: the stock one, with our PPDs in its model folder (where the
# driver lister looks), so that lpinfo -m lists them and lpadmin -m finds
# them.
mkdir -p "$T/data/model"
for entry in "$DATADIR"/*; do
    name=$(basename "$entry")
    [ "$name" = model ] || ln -s "$entry" "$T/data/$name"
done
if [ -d "$DATADIR/model" ]; then
    for f in "$DATADIR"/model/*; do
        [ -e "$f" ] && ln -s "$f" "$T/data/model/"
    done
fi
ln -s "$PPDDIR" "$T/data/model/ZLRasterToPCL"

# PPD copies that point at the installed tree (the staged files stand for
# the ones under /usr/).
sed "s#\"/usr/#\"$STAGE/usr/#" "$PPDDIR/ZLColorLaser.ppd" > "$T/docs/ZLColorLaser-staged.ppd"
if [ -n "$HAVE_DITHER" ]; then
    sed "s#\"/usr/#\"$STAGE/usr/#" "$PPDDIR/ZLColorLaser-Dither.ppd" > "$T/docs/ZLColorLaser-Dither-staged.ppd"
fi

# ---------------------------------------------------------------------------
# The private cupsd.

cupsd_start "$T" 840 "ServerBin $SBIN" "DataDir $T/data"
log "private cupsd $CUPSD_PID on $CUPSD_SOCK (filters as $RUN_USER)"

# ---------------------------------------------------------------------------
# Queues.

timeout 60 lpinfo -v > "$T/log/lpinfo-v" 2>&1 || die "lpinfo -v failed"
grep -q '^direct zlcapture' "$T/log/lpinfo-v" || bad "lpinfo -v does not list the capture backend"
timeout 120 lpinfo -m > "$T/log/lpinfo-m" 2>&1 || die "lpinfo -m failed: $(cat "$T/log/lpinfo-m")"
MODEL=$(awk '$0 ~ /ZLRasterToPCL\/ZLColorLaser\.ppd / {print $1; exit}' "$T/log/lpinfo-m")
if [ -z "$MODEL" ] || ! grep -qF "$MODEL ZL Color Laser, ZLRasterToPCL" "$T/log/lpinfo-m"; then
    die "lpinfo -m does not list the installed PPD: $(grep -i zl "$T/log/lpinfo-m")"
fi
if [ -n "$HAVE_DITHER" ]; then
    grep -qF "ZLRasterToPCL/ZLColorLaser-Dither.ppd ZL Color Laser Dithered, ZLRasterToPCL" \
        "$T/log/lpinfo-m" || bad "lpinfo -m does not list the dither PPD"
fi

add_queue() {  # name, then lpadmin's -m or -P arguments
    local name=$1
    shift
    timeout 60 lpadmin -p "$name" -E -v "zlcapture:$T/capture" "$@" \
        -o printer-error-policy=abort-job > "$T/log/lpadmin-$name" 2>&1 ||
        die "lpadmin $name failed: $(cat "$T/log/lpadmin-$name")"
    timeout 30 lpstat -p "$name" 2>/dev/null | grep -q "enabled" || die "queue $name is not enabled"
}
add_queue zlcolor -m "$MODEL"                                   # the installed PPD, by model name
add_queue zlstaged -P "$T/docs/ZLColorLaser-staged.ppd"         # its files in the staged tree
[ -n "$HAVE_DITHER" ] && add_queue zldither -P "$T/docs/ZLColorLaser-Dither-staged.ppd"

# ---------------------------------------------------------------------------
# Printing and waiting.

# print_job <queue> <file> [lp options]: submits, waits for the job to end, and
# sets JOB, CAPTURE and LIST (the inspector's listing of the captured stream).
print_job() {
    local queue=$1 file=$2 out id
    shift 2
    out=$(timeout 60 lp -d "$queue" "$@" "$file" 2>&1) || {
        bad "lp -d $queue $* $(basename "$file"): $out"
        return 1
    }
    id=$(echo "$out" | sed -n 's/^request id is [^ ]*-\([0-9]*\) .*/\1/p')
    [ -n "$id" ] || {
        bad "lp said: $out"
        return 1
    }
    finish_job "$queue" "$id" "$@"
}

# finish_job <queue> <id> [what]: waits for the job to end and sets JOB,
# CAPTURE and LIST.
finish_job() {
    local queue=$1 id=$2 state
    shift 2
    JOB=$id
    CAPTURE=$T/capture/job-$id.pcl
    LIST=$T/capture/job-$id.list
    # Done when the job is no longer active.
    local waited=0
    while timeout 10 lpstat -W not-completed -o "$queue" 2>/dev/null | grep -q "^$queue-$id "; do
        sleep 0.5
        waited=$((waited + 1))
        if [ "$waited" -ge $((JOB_TIMEOUT * 2)) ]; then
            grep "\[Job $id\]" "$T/log/error_log" | tail -n 40 >&2
            die "job $id on $queue did not finish within $JOB_TIMEOUT seconds"
        fi
    done
    state=$(timeout 10 lpstat -W completed -l -o "$queue" 2>/dev/null | grep -A3 "^$queue-$id " )
    if ! grep -q "\[Job $id\] PID [0-9]* (.*/ZLRasterToPCL) exited with no errors" "$T/log/error_log"; then
        grep "\[Job $id\]" "$T/log/error_log" | grep -v '\] envp\[' | tail -n 40 >&2
        bad "job $id ($*): ZLRasterToPCL did not end well"
        return 1
    fi
    if grep -q "^E .*\[Job $id\]" "$T/log/error_log"; then
        grep "^E .*\[Job $id\]" "$T/log/error_log" >&2
        bad "job $id ($*): errors in the log"
    fi
    [ -f "$CAPTURE" ] || {
        bad "job $id ($*): nothing captured ($state)"
        return 1
    }
    "$INSPECT" list "$CAPTURE" > "$LIST" 2> "$LIST.err" || bad "job $id: zlpcl-inspect list failed: $(head -n 5 "$LIST.err")"
    log "job $id on $queue ($*): $(head -n 1 "$LIST")"
    return 0
}

# ---------------------------------------------------------------------------
# Checks on a captured job.

# The items of a listing without their offsets.
items() { sed -n -E 's/^ *[0-9]+  //p' "$LIST"; }
# has "<item>": an item exactly so (PJL lines), or, with a trailing space,
# an item that begins so (PCL commands are followed by their names).
has() {
    case $1 in
    *" ") items | awk -v p="$1" 'index($0, p) == 1 { found = 1 } END { exit !found }' ;;
    *) items | grep -qxF -- "$1" ;;
    esac
}
expect() {  # expect "<item>" [description]
    has "$1" || bad "job $JOB: no item '$1' ${2:-}"
}
expect_not() {
    has "$1" && bad "job $JOB: unexpected item '$1' ${2:-}"
}
count_items() { items | grep -cxF -- "$1"; }

# check_pages <n> <width>x<height> <form> [BOXES...]: runs the checker and
# keeps its output in FACTS.
check_pages() {
    local n=$1 size=$2 form=$3 i
    shift 3
    FACTS=$("$CHECK" "$CAPTURE" "$@" 2>&1) || bad "job $JOB: checker: $FACTS"
    echo "$FACTS" | grep -qx "pages $n" || bad "job $JOB: expected $n pages: $(echo "$FACTS" | head -n 1)"
    for i in $(seq 1 "$n"); do
        echo "$FACTS" | grep -qE "^page $i $size $form inked [1-9][0-9]*$" ||
            bad "job $JOB: page $i is not a non-blank $size $form page: $(echo "$FACTS" | grep "^page $i ")"
    done
}
# box_is <page:box> <r,g,b> [tolerance]: the box's mean colour, every pixel
# inked (or none, for white).
box_is() {
    local box=$1 want=$2 tol=${3:-8} line mean r g b wr wg wb
    line=$(echo "$FACTS" | grep "^box $box mean ")
    [ -n "$line" ] || {
        bad "job $JOB: no box $box"
        return
    }
    mean=$(echo "$line" | awk '{print $4}')
    IFS=, read -r r g b <<< "$mean"
    IFS=, read -r wr wg wb <<< "$want"
    if [ $((r > wr ? r - wr : wr - r)) -gt "$tol" ] || [ $((g > wg ? g - wg : wg - g)) -gt "$tol" ] ||
        [ $((b > wb ? b - wb : wb - b)) -gt "$tol" ]; then
        bad "job $JOB: box $box is $mean, expected $want"
    fi
}
# The inked pixels of a box: "<inked> <total>".
box_ink() { echo "$FACTS" | grep "^box $1 mean " | awk '{split($6, a, "/"); print a[1], a[2]}'; }

# The job frame: universal exit first, PJL job with the title, information
# lines, PCL, the job end with its comments and the two closing exits.
check_frame() {  # <queue> <title> <pages>
    local queue=$1 title=$2 pages=$3
    [ "$(items | head -n 1)" = "UEL" ] || bad "job $JOB: the stream does not begin with a universal exit"
    [ "$(items | tail -n 2 | tr '\n' ' ')" = "UEL UEL " ] || bad "job $JOB: the stream does not end in two universal exits"
    expect "PJL  @PJL JOB NAME=\"$title\""
    expect "PJL  @PJL ZELAUXJOBINFO DATA=\"UserName=$ME\""
    expect "PJL  @PJL ZELAUXJOBINFO DATA=\"PortName=$queue\""
    expect "PJL  @PJL ZELAUXJOBINFO DATA=\"DocumentName=$title\""
    expect "PJL  @PJL SET PERSONALITY=PCL"
    expect "PJL  @PJL ENTER LANGUAGE=PCL"
    expect "PJL  @PJL COMMENT PREPRINTINFO : PRINTPAGES=$pages"
    expect "PJL  @PJL EOJ NAME=\"$title\""
    grep -q '^errors:' "$LIST" && bad "job $JOB: the stream has errors: $(grep -A3 '^errors:' "$LIST")"
}

# Pages printed by the job: pages in the stream times the printer copies
# asked for (the COPIES line of the first frame).
printed_sheets() {
    local pages copies
    pages=$(head -n 1 "$LIST" | sed -n 's/.*, \([0-9]*\) pages\{0,1\}$/\1/p')
    copies=$(items | sed -n 's/^PJL  @PJL SET COPIES=\([0-9]*\)$/\1/p' | head -n 1)
    echo $((pages * ${copies:-1}))
}

# ---------------------------------------------------------------------------
# 1. A PDF with the defaults: colour, 600 dpi, simplex, one copy.

if print_job zlcolor "$T/docs/letter.pdf" -t "E2E colour"; then
    check_frame zlcolor "E2E colour" 2
    check_pages 2 4900x6400 colour 1:$RED 1:$BLUE 2:$GREEN 1:$WHITE 2:$RED
    box_is 1:$RED 255,0,0
    box_is 1:$BLUE 0,0,255
    box_is 2:$GREEN 0,255,0
    box_is 1:$WHITE 255,255,255 0
    box_is 2:$RED 255,255,255 0
    expect "PJL  @PJL SET ZELRESOLUTION=X600Y600LEVEL2"
    expect "PJL  @PJL SET DUPLEX=OFF"
    expect "PJL  @PJL SET COPIES=1"
    expect "PJL  @PJL COMMENT PREPRINTINFO : PAPERSIZE=1"
    expect "PJL  @PJL COMMENT PREPRINTINFO : RENDERMODE=COLOR"
    expect "PJL  @PJL COMMENT PREPRINTINFO : DUPLEX=SIMPLEX"
    expect "PCL  ESC&l1X " "(one copy)"
    expect "PCL  ESC&l0S " "(simplex)"
    expect "PCL  ESC&l2A " "(Letter)"
    expect "PCL  ESC&u600D "
    expect "PCL  ESC*t600R "
    expect "PCL  ESC&b0M "
    expect "PCL  ESC/b5M " "(colour rows)"
    [ "$(count_items "FF")" = 2 ] || bad "job $JOB: expected 2 form feeds"
    # CUPS counts the filter's "PAGE:" lines.
    grep -qE "^zlcolor $ME $JOB \[[^]]*\] total 2 " "$T/log/page_log" ||
        bad "job $JOB: CUPS did not log 2 pages: $(grep "^zlcolor $ME $JOB " "$T/log/page_log")"
fi

# 2. PostScript, grey and short-edge duplex.

if print_job zlcolor "$T/docs/letter.ps" -t "E2E grey" -o ZLControl=Gray -o ZLDuplex=DuplexTumble; then
    check_frame zlcolor "E2E grey" 2
    check_pages 2 4900x6400 grey 1:$RED 1:$BLUE 2:$GREEN 1:$WHITE
    box_is 1:$WHITE 255,255,255 0
    for box in 1:$RED 1:$BLUE 2:$GREEN; do
        mean=$(echo "$FACTS" | grep "^box $box mean " | awk '{print $4}')
        IFS=, read -r r g b <<< "$mean"
        { [ "$r" = "$g" ] && [ "$g" = "$b" ] && [ "$r" -gt 0 ] && [ "$r" -lt 250 ]; } ||
            bad "job $JOB: box $box should be a mid grey, is $mean"
    done
    expect "PJL  @PJL SET DUPLEX=ON"
    expect "PJL  @PJL COMMENT PREPRINTINFO : DUPLEX=DUPLEX"
    expect "PJL  @PJL COMMENT PREPRINTINFO : RENDERMODE=GRAYSCALE"
    expect "PCL  ESC&l2S " "(short-edge duplex)"
    expect "PCL  ESC&b1M " "(monochrome print mode)"
    expect "PCL  ESC*b5M " "(grey rows)"
    items | grep -q '^PCL  ESC\*v0a0b0c0i\*v1a1b1c1i .*(palette, 256 entries, index i = i,i,i)$' ||
        bad "job $JOB: no grey palette"
fi

# 3. Resolution: 1200 dpi on an A6 page.

if print_job zlcolor "$T/docs/a6.pdf" -t "E2E 1200" -o media=A6 -o ZLResolution=1200x1200dpi; then
    check_frame zlcolor "E2E 1200" 1
    check_pages 1 4550x6600 colour 1:$MAGENTA_1200
    box_is 1:$MAGENTA_1200 255,0,255
    expect "PJL  @PJL SET ZELRESOLUTION=1200"
    expect "PCL  ESC&u1200D "
    expect "PCL  ESC*t1200R "
    expect "PCL  ESC*p200Y " "(1/6 inch at 1200 units)"
    expect "PCL  ESC*t2730.0H " "(4550 pixels at 1200 dpi in decipoints)"
    expect_not "PCL  ESC&u600D "
fi

# 4. Copies: two collated copies of the two pages, then three uncollated.

if print_job zlcolor "$T/docs/letter.pdf" -t "E2E collated" -n 2 -o Collate=True; then
    check_frame zlcolor "E2E collated" 2
    sheets=$(printed_sheets)
    [ "$sheets" = 4 ] || bad "job $JOB: 2 copies of 2 pages print $sheets pages, not 4"
    n=$(head -n 1 "$LIST" | sed -n 's/.*, \([0-9]*\) pages$/\1/p')
    if [ "$n" = 4 ]; then
        # In collated order: 1, 2, 1, 2.
        FACTS=$("$CHECK" "$CAPTURE" 1:$RED 2:$RED 3:$RED 4:$RED 2>&1)
        box_is 1:$RED 255,0,0
        box_is 2:$RED 255,255,255 0
        box_is 3:$RED 255,0,0
        box_is 4:$RED 255,255,255 0
    fi
fi
if print_job zlcolor "$T/docs/letter.pdf" -t "E2E uncollated" -n 3 -o Collate=False; then
    sheets=$(printed_sheets)
    [ "$sheets" = 6 ] || bad "job $JOB: 3 copies of 2 pages print $sheets pages, not 6"
fi

# 5. Office colour with the colour-matching files where the PPD points.

if print_job zlstaged "$T/docs/letter.pdf" -t "E2E office" -o ZLControl=Office -o ZLColorRenderStyle=Vivid; then
    check_frame zlstaged "E2E office" 2
    check_pages 2 4900x6400 colour 1:$RED
    box_is 1:$RED 255,0,0
    items | grep -qE '^PJL  @PJL ZELWRITE LOCATE:COLORAPPEARANCENT DATA=H[0-9A-F]{8}  \(\+[1-9][0-9]* data bytes\)$' ||
        bad "job $JOB: no colour-matching download"
fi

# 6. Dithered 1-bit pages with the installed dither library.

if [ -n "$HAVE_DITHER" ] && print_job zldither "$T/docs/letter.pdf" -t "E2E dither"; then
    check_frame zldither "E2E dither" 2
    check_pages 2 4900x6400 1-bit 1:$RED 1:$WHITE
    box_is 1:$WHITE 255,255,255 0
    read -r ink total <<< "$(box_ink 1:$RED)"
    { [ "${ink:-0}" -gt 0 ] && [ "${ink:-0}" -lt "${total:-0}" ]; } ||
        bad "job $JOB: the red patch is not dithered (${ink:-?} of ${total:-?} pixels black)"
fi

# 7. cupsfilter with our PPD, no server involved.

CF_OUT=$T/capture/cupsfilter.pcl
if timeout 180 cupsfilter -c "$T/cups-files.conf" -p "$PPDDIR/ZLColorLaser.ppd" -e -m printer/zl \
    -t "E2E cupsfilter" -o ZLControl=Gray "$T/docs/letter.pdf" > "$CF_OUT" 2> "$T/log/cupsfilter.log"; then
    JOB=cupsfilter
    CAPTURE=$CF_OUT
    LIST=$T/capture/cupsfilter.list
    "$INSPECT" list "$CAPTURE" > "$LIST" || bad "cupsfilter: zlpcl-inspect list failed"
    grep -q "ZLRasterToPCL" "$T/log/cupsfilter.log" || bad "cupsfilter did not run ZLRasterToPCL"
    expect "PJL  @PJL JOB NAME=\"E2E cupsfilter\""
    expect "PJL  @PJL COMMENT PREPRINTINFO : RENDERMODE=GRAYSCALE"
    check_pages 2 4900x6400 grey 1:$RED
else
    tail -n 30 "$T/log/cupsfilter.log" >&2
    bad "cupsfilter failed"
fi

# 8. What print dialogs and IPP clients send: sides and print-color-mode
# (the IPP way, as GTK and every client of a shared queue sends them) and
# Duplex and ColorModel (the PPD names desktop dialogs use) on a PPD whose
# options are ZLDuplex and ZLControl. Two-sided grey pages, unless the job
# names the ZL options too.

# The options cupsd gave the filter for the job.
filter_options() {
    grep "\[Job $JOB\] argv\[5\]=" "$T/log/error_log" | tail -n 1 | sed 's/.*argv\[5\]=//'
}
two_sided_grey() {  # <binding command>
    check_pages 2 4900x6400 grey 1:$RED 1:$WHITE
    box_is 1:$WHITE 255,255,255 0
    expect "PJL  @PJL SET DUPLEX=ON"
    expect "PJL  @PJL COMMENT PREPRINTINFO : RENDERMODE=GRAYSCALE"
    expect "PCL  $1 " "(the binding asked for)"
    expect "PCL  ESC&b1M " "(monochrome print mode)"
    expect "PCL  ESC*b5M " "(grey rows)"
}
if print_job zlcolor "$T/docs/letter.pdf" -t "E2E sides" -o sides=two-sided-long-edge \
    -o print-color-mode=monochrome; then
    log "job $JOB: the filter's options: $(filter_options)"
    two_sided_grey "ESC&l1S"
fi
if print_job zlcolor "$T/docs/letter.pdf" -t "E2E sides short" -o sides=two-sided-short-edge \
    -o print-color-mode=monochrome; then
    two_sided_grey "ESC&l2S"
fi
if print_job zlcolor "$T/docs/letter.pdf" -t "E2E dialog" -o Duplex=DuplexNoTumble -o ColorModel=Gray; then
    log "job $JOB: the filter's options: $(filter_options)"
    two_sided_grey "ESC&l1S"
fi
if print_job zlcolor "$T/docs/letter.pdf" -t "E2E ZL decides" -o sides=two-sided-long-edge \
    -o print-color-mode=monochrome -o ZLDuplex=None -o ZLControl=Auto; then
    check_pages 2 4900x6400 colour 1:$RED
    box_is 1:$RED 255,0,0
    expect "PJL  @PJL SET DUPLEX=OFF"
    expect "PCL  ESC&l0S " "(simplex)"
    expect "PCL  ESC/b5M " "(colour rows)"
fi

# 9. A page size however it is named: the PPD name, the PWG name IPP clients
# send, the PPD option, an IPP client's media-col. Each gives the A4 paper
# lines and the same A4 page (the imageable area of A4) as media=A4.
A4_FACTS=
a4_job() {  # <what>
    log "job $JOB ($1): the filter's options: $(filter_options)"
    expect "PCL  ESC&l26A " "(A4)"
    expect "PJL  @PJL COMMENT PREPRINTINFO : PAPERSIZE=9"
    expect_not "PCL  ESC&l2A "
    FACTS=$("$CHECK" "$CAPTURE" 2>&1) || bad "job $JOB: checker: $FACTS"
    local pages
    pages=$(echo "$FACTS" | grep '^page ' | awk '{print $1, $2, $3, $4}' | tr '\n' ' ')
    if [ -z "$A4_FACTS" ]; then
        A4_FACTS=$pages
        # 571 x 818 points at 600 dpi.
        echo "$pages" | grep -qE '^page 1 (4758|4759)x(6816|6817) colour ' ||
            bad "job $JOB: the A4 page is not the A4 imageable area: $pages"
    elif [ "$pages" != "$A4_FACTS" ]; then
        bad "job $JOB ($1): pages $pages, not the pages of media=A4 ($A4_FACTS)"
    fi
}
for request in "media=A4" "media=iso_a4_210x297mm" "PageSize=A4"; do
    print_job zlcolor "$T/docs/letter.pdf" -t "E2E $request" -o "$request" && a4_job "$request"
done
cat > "$T/docs/media-col.test" <<'EOF'
{
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $user
  ATTR name job-name "E2E media-col"
  ATTR mimeMediaType document-format application/pdf
  GROUP job-attributes-tag
  ATTR collection media-col {
    MEMBER collection media-size {
      MEMBER integer x-dimension 21000
      MEMBER integer y-dimension 29700
    }
  }
  FILE $filename
  STATUS successful-ok
  EXPECT job-id
}
EOF
SOCK_HOST=$(printf '%s' "$CUPSD_SOCK" | sed 's#/#%2F#g')
if out=$(timeout 60 ipptool -tv -d user="$ME" -f "$T/docs/letter.pdf" \
    "ipp://$SOCK_HOST/printers/zlcolor" "$T/docs/media-col.test" 2>&1); then
    id=$(echo "$out" | sed -n 's/^ *job-id (integer) = \([0-9]*\)$/\1/p' | head -n 1)
    if [ -z "$id" ]; then
        bad "the media-col job gave no job id: $(echo "$out" | tail -n 5)"
    elif finish_job zlcolor "$id" media-col; then
        a4_job "media-col 210 x 297 mm"
    fi
else
    bad "ipptool Print-Job with media-col failed: $(echo "$out" | tail -n 5)"
fi

# ---------------------------------------------------------------------------
# The preview of a captured job.

if [ -f "$T/capture/job-1.pcl" ]; then
    out=$("$INSPECT" render "$T/capture/job-1.pcl" "$T/capture/preview" 2>&1) ||
        bad "zlpcl-inspect render failed: $out"
    [ "$out" = "$(printf '%s\n%s' "$T/capture/preview-1.png" "$T/capture/preview-2.png")" ] ||
        bad "zlpcl-inspect render printed: $out"
    for f in "$T/capture/preview-1.png" "$T/capture/preview-2.png"; do
        [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || bad "$f is not a PNG"
    done
fi

if [ "$failures" -ne 0 ]; then
    echo "cups_e2e: $failures check(s) failed (log: rerun with ZL_E2E_KEEP=1 to keep $T)" >&2
    exit 1
fi
log "all checks passed"
exit 0
