#!/bin/sh
# Builds the batch program and the benchmark in BUILD_DIR (default: build/ of the repository,
# configured with the default preset when it is new) and runs the benchmark on them.
# Usage: bench/run.sh [BUILD_DIR]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

if [ ! -f "$build/CMakeCache.txt" ]; then
    (cd "$root" && cmake --preset default -B "$build")
fi
if ! grep -q '^CMAKE_BUILD_TYPE:[A-Z]*=Release$' "$build/CMakeCache.txt"; then
    echo "bench/run.sh: note: $build is not a Release build; the times will not be representative" >&2
fi
cmake --build "$build" --target digitprep-batch digitprep-bench -j"$(nproc)"
# The digit sets, about 1 GB at the largest, go to a folder of this script's own that is removed
# however the benchmark ends, an interrupt included.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/digitprep-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
TMPDIR=$scratch "$build/digitprep-bench" "$build/digitprep-batch"
