#!/bin/sh
# Runs the Slurm recipe of docs/datasets.md as written, without Slurm: every task of the array in
# turn with the variables Slurm sets, then the join. Checks that the joined data file is that of
# one run over the whole list (relative names, a byte-order mark, an absolute name, a last line
# without a newline, more tasks than lines), and that the join fails loudly, writing nothing, when
# a part wrote no data file or never ran.
# Usage: check-slurm-recipe.sh DATASETS_MD BATCH_PROGRAM SAMPLE_DIGITS
set -eu
page=$1
batch=$2
samples=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/slurm-recipe.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "check-slurm-recipe: $*" >&2
    exit 1
}

# The indented block that follows the line starting with $1, without its indent.
script() {
    awk -v start="$1" '
        found == 0 && index($0, start) == 1 { found = 1; next }
        found == 1 && /^    / { inside = 1; print substr($0, 5); next }
        found == 1 && inside && !/^$/ { exit }' "$page"
}
# shellcheck disable=SC2016
script 'has ended. `digitprep-array.sh`:' >"$work/array.sh"
# shellcheck disable=SC2016
script '`digitprep-join.sh`, which fails loudly' >"$work/join.sh"
grep -q 'digitprep-batch' "$work/array.sh" || fail "no job array script found in $page"
grep -q 'test.data.joining' "$work/join.sh" || fail "no join script found in $page"
tasks=$(sed -n 's/^#SBATCH --array=0-\([0-9]*\)$/\1/p' "$work/array.sh")
[ -n "$tasks" ] || fail "the job array script names no array"

mkdir -p "$work/bin" "$work/submit/scans" "$work/elsewhere"
ln -s "$batch" "$work/bin/digitprep-batch"
for i in 1 2 3 4 5 6 7; do
    mkdir "$work/submit/scans/w$i"
    cp "$samples"/?.bmp "$work/submit/scans/w$i/"
done
cp "$samples"/?.bmp "$work/elsewhere/"
cd "$work/submit"
{
    printf '\357\273\277'
    printf 'scans/w1\nscans/w2\n%s\nscans/w3\nscans/w4\nscans/w5\nscans/w6\n' "$work/elsewhere"
    printf 'scans/w7'
} >folders.txt

run_recipe() {
    task=0
    while [ "$task" -le "$tasks" ]; do
        (cd / && PATH="$work/bin:$PATH" SLURM_SUBMIT_DIR="$work/submit" SLURM_ARRAY_TASK_ID=$task \
            SLURM_CPUS_PER_TASK=2 sh "$work/array.sh") 2>/dev/null || true
        task=$((task + 1))
    done
    (cd / && SLURM_SUBMIT_DIR="$work/submit" sh "$work/join.sh") 2>"$work/join.err"
}

run_recipe || fail "the join failed: $(cat "$work/join.err")"
mkdir one
"$batch" --quiet --no-pictures -o one/test.data --folders-from folders.txt >/dev/null ||
    fail "the run over the whole list failed"
[ "$(grep -c . test.data)" -eq 80 ] || fail "the joined data file has $(grep -c . test.data) lines, not 80"
cmp -s test.data one/test.data || fail "the joined data file is not that of one run over the list"

printf '\nscans/none' >>folders.txt
if run_recipe; then
    fail "the join succeeded with a part that wrote no data file"
fi
grep -q 'wrote no data file' "$work/join.err" || fail "the join did not name the part: $(cat "$work/join.err")"
[ ! -e test.data ] || fail "a failed join left test.data"

sed -i '$d' folders.txt
printf 'scans/w7' >>folders.txt
run_recipe || fail "the join failed once the list was mended: $(cat "$work/join.err")"
rm part-0/status
if (cd / && SLURM_SUBMIT_DIR="$work/submit" sh "$work/join.sh") 2>"$work/join.err"; then
    fail "the join succeeded with a part that never ran"
fi
grep -q 'part-0 failed' "$work/join.err" || fail "the join did not name the part: $(cat "$work/join.err")"
echo "the Slurm recipe of $page works as written"
