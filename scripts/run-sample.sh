#!/bin/bash
# Installs the dependencies, builds the filter and runs it on the bundled
# sample: a two-page US Letter raster at 600 dpi (pages with a heading, the
# page number, a picture, a grey ramp and text) with the sample PPD, as
# CUPS would. Prints where the printer data stream is, and ends with a
# preview of the job: every page as a PNG picture (zlpcl-inspect render).
set -e
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
. ./scripts/build-root.sh
B=${BUILD_DIR:-$ZL_BUILD_ROOT/build}
./scripts/build.sh ZLRasterToPCL zlrastergen zlpcl-inspect
OUT=${OUT_DIR:-out}
mkdir -p "$OUT"
"$B/zlrastergen" --letter --dpi 600 --pattern sample --pages 2 "$OUT/sample.ras"
# CUPS passes the queue name as argv[0].
(export PPD=ppd/ZLColorLaser.ppd; exec -a ZLColorLaser "$B/ZLRasterToPCL" 1 "${USER:-root}" \
    "Sample job" 1 "" "$OUT/sample.ras") > "$OUT/sample.pcl" 2> "$OUT/sample.log"
cat "$OUT/sample.log"
# Paths as absolute ones.
full() { case $1 in /*) echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
echo "Printer data stream: $(full "$OUT/sample.pcl") ($(wc -c < "$OUT/sample.pcl") bytes)"
# Preview: the pages as the printer would print them.
echo "Preview of the pages:"
pages=$("$B/zlpcl-inspect" render "$OUT/sample.pcl" "$OUT/sample-page")
while IFS= read -r page; do
    echo "  $(full "$page")"
done <<< "$pages"
