#!/bin/sh
# Runs the Dask sketch of docs/datasets.md as written, on a LocalCluster of its own, over a list
# with relative names, a byte-order mark and a folder with a missing bitmap, and checks that the
# joined data file is that of one run over the same list and that the sketch ends with the join's
# status.
# Usage: check-dask-recipe.sh DATASETS_MD BATCH_PROGRAM SAMPLE_DIGITS
set -eu
page=$1
batch=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
samples=$(cd "$3" && pwd)
python=/usr/bin/python3

if ! "$python" -c 'import dask.distributed' 2>/dev/null; then
    # ctest takes this exit status as a skip (SKIP_RETURN_CODE); CI installs Dask.
    echo "check-dask-recipe: Dask is not installed (tools/install-deps.sh test installs it)"
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/dask-recipe.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "check-dask-recipe: $*" >&2
    exit 1
}

awk '/^## Dask/ { section = 1 } section && /^```$/ { exit } section && inside { print }
     section && /^```python$/ { inside = 1 }' "$page" >"$work/recipe.py"
grep -q 'LocalCluster' "$work/recipe.py" || fail "no Dask sketch found in $page"

mkdir -p "$work/bin" "$work/run/scans"
ln -s "$batch" "$work/bin/digitprep-batch"
cd "$work/run"
for i in 1 2 3 4 5 6; do
    mkdir "scans/w$i"
    cp "$samples"/?.bmp "scans/w$i/"
done
rm scans/w5/2.bmp
{
    printf '\357\273\277'
    printf 'scans/w1\nscans/w2\nscans/w3\nscans/w4\nscans/w5\nscans/w6'
} >folders.txt
set +e
PATH="$work/bin:$PATH" timeout 300 "$python" "$work/recipe.py" >"$work/recipe.out" 2>&1
status=$?
"$batch" --quiet -o one.data --folders-from folders.txt >/dev/null 2>&1
one=$?
set -e
[ "$status" = 3 ] || fail "the sketch ended with $status, not 3: $(tail -n 20 "$work/recipe.out")"
[ "$one" = 3 ] || fail "the run over the whole list ended with $one, not 3"
cmp -s test.data one.data || fail "the joined data file is not that of one run over the list"
echo "the Dask sketch of $page works on a LocalCluster"
