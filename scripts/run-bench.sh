#!/bin/sh
# Builds the project and prints the benchmark figures: the whole filter on
# 600-dpi US Letter pages, then the encoder and library micro-benchmarks.
set -e
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
BUILD_TYPE=Release BUILD_DIR=${BUILD_DIR:-build-release} ./scripts/build.sh
B=${BUILD_DIR:-build-release}
"$B/bench/zlbench" --mode colour --mode grey --mode dither --mode photo "$@"
for b in "$B"/bench/*_bench; do
    [ -x "$b" ] && "$b" --benchmark_min_time=0.2
done
