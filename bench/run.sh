#!/bin/sh
# Builds the batch program and the benchmark in BUILD_DIR (default: build/ of the repository,
# configured with the default preset when it is new) and runs the benchmark on them.
# Usage: bench/run.sh [BUILD_DIR]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
if ! grep -q '^CMAKE_BUILD_TYPE:[A-Z]*=Release$' "$build/CMakeCache.txt"; then
    echo "bench/run.sh: note: $build is not a Release build; the times will not be representative" >&2
fi
cmake --build "$build" --target digitprep-batch digitprep-bench -j"$(nproc)"
exec "$build/digitprep-bench" "$build/digitprep-batch"
