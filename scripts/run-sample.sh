#!/bin/bash
# Installs the dependencies, builds the filter and runs it on the bundled
# sample: a two-page US Letter raster at 600 dpi with the sample PPD, as
# CUPS would. Prints where the printer data stream is.
set -e
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
B=${BUILD_DIR:-build}
./scripts/build.sh ZLRasterToPCL zlrastergen
OUT=${OUT_DIR:-out}
mkdir -p "$OUT"
"$B/zlrastergen" --letter --dpi 600 --pattern bars --pages 2 "$OUT/sample.ras"
# CUPS passes the queue name as argv[0].
(export PPD=ppd/ZLColorLaser.ppd; exec -a ZLColorLaser "$B/ZLRasterToPCL" 1 "${USER:-root}" \
    "Sample job" 1 "" "$OUT/sample.ras") > "$OUT/sample.pcl" 2> "$OUT/sample.log"
cat "$OUT/sample.log"
echo "Printer data stream: $(pwd)/$OUT/sample.pcl ($(wc -c < "$OUT/sample.pcl") bytes)"
