#!/bin/sh
# Builds the project and prints the benchmark figures: the whole filter on
# 600- and 1200-dpi US Letter pages with 1 and 4 worker threads, then the
# encoder and library micro-benchmarks.
set -e
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
. ./scripts/build-root.sh
B=${BUILD_DIR:-$ZL_BUILD_ROOT/build-release}
BUILD_TYPE=Release BUILD_DIR=$B ./scripts/build.sh
"$B/bench/zlbench" --mode colour --mode grey --mode dither --mode photo \
    --dpi 600 --dpi 1200 --threads 1 --threads 4 "$@"
for b in "$B"/bench/*_bench; do
    [ -x "$b" ] && "$b" --benchmark_min_time=0.2
done
