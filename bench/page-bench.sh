#!/bin/bash
# Each filter page against the libcups read of its rows.
#
#   bench/page-bench.sh [BUILD-DIR] [RUNS]
#
# Renders the five pages of the test document (bench/make-pdf.py: text, a
# vector drawing, gradients, a photo, a mixed page) to 600-dpi CUPS raster
# with Ghostscript, and times with farm-bench, side by side in one run, the
# whole filter on each page (its output to /dev/null) against
# "zlbench --read" of the same file (libcups reading every row, nothing
# else): with the default threads, with ZL_THREADS=1, and in photo mode.
# Prints the median ratios (RUNS pairs, default 7) and the machine's load.
# A benchmark: it prints figures and asserts nothing.
set -u
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$SRC/build-release}" && pwd)
RUNS=${2:-7}
command -v farm-bench >/dev/null || { echo "page-bench: farm-bench is not on PATH" >&2; exit 1; }
T=$(mktemp -d /tmp/zl-page-bench.XXXXXX) || exit 1
trap 'rm -rf "$T"' EXIT
trap 'exit 1' INT TERM HUP

python3 "$SRC/bench/make-pdf.py" 5 "$T/doc.pdf" || exit 1
names=(text drawing gradients photo mixed)
for p in 1 2 3 4 5; do
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=cups -dcupsColorSpace=1 -dcupsBitsPerColor=8 -r600 \
        -dFirstPage=$p -dLastPage=$p -o "$T/${names[p - 1]}.ras" "$T/doc.pdf" || exit 1
done
export PPD=$SRC/ppd/ZLColorLaser.ppd
echo "page-bench: $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg) at the start"
printf '%-10s %-14s %12s %12s %10s\n' page run "filter s" "read s" ratio
for name in "${names[@]}"; do
    for run in "threads" "ZL_THREADS=1" "photo mode"; do
        options="ZLControl=Auto"
        [ "$run" = "photo mode" ] && options="ZLControl=Auto ZLPhotoMode=True"
        env=()
        [ "$run" = "ZL_THREADS=1" ] && env=(ZL_THREADS=1)
        env "${env[@]}" farm-bench -n "$RUNS" --timeout 600 --vs "$BUILD/bench/zlbench --read $T/$name.ras" \
            -- sh -c "exec $BUILD/ZLRasterToPCL 1 bench bench 1 '$options' $T/$name.ras >/dev/null 2>&1" \
            > "$T/out.txt" 2>&1
        a=$(awk '$1 == "A" && $2 == "wall" {print $4}' "$T/out.txt")
        b=$(awk '$1 == "B" && $2 == "wall" {print $4}' "$T/out.txt")
        r=$(awk '$1 == "A/B" && $2 == "wall" {print $3}' "$T/out.txt")
        printf '%-10s %-14s %12s %12s %10s\n' "$name" "$run" "$a" "$b" "$r"
    done
done
echo "page-bench: load average $(cut -d ' ' -f 1-3 /proc/loadavg) at the end"
