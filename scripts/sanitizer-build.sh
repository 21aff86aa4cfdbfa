#!/bin/sh
# Configures and builds the tests with a sanitizer into its own folder.
# Usage: sanitizer-build.sh address|thread BUILD_DIR
# PIXELGRIND_JOBS sets the number of parallel jobs (default: the cores).
set -eu
cd "$(dirname "$0")/.."
sanitizer=$1
dir=$2
jobs=${PIXELGRIND_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DPIXELGRIND_SANITIZER="$sanitizer" -DPIXELGRIND_BUILD_BENCHMARKS=OFF
cmake --build "$dir" --parallel "$jobs"
