#!/bin/sh
# Submits the Slurm recipe of docs/datasets.md, as written, to a real one-node Slurm started for
# the test (start-slurm.sh): the job array and its join with sbatch, the join after the array by
# --dependency=afterany. Only --array and --cpus-per-task are given on sbatch's command line, to fit
# this machine. Checks the joined files against one run over the same list (relative names, a
# byte-order mark, an absolute name, a last line without a newline, a part whose folders are all
# missing), and that a part that fails makes the join refuse, writing nothing. The daemons are
# stopped by their process ids whatever happens.
# Usage: check-slurm-recipe.sh DATASETS_MD BATCH_PROGRAM SAMPLE_DIGITS
set -eu
page=$1
batch=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
samples=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

for program in munged slurmctld slurmd sbatch; do
    if ! command -v "$program" >/dev/null 2>&1; then
        # ctest takes this exit status as a skip (SKIP_RETURN_CODE); CI installs Slurm.
        echo "check-slurm-recipe: $program is not installed (tools/install-deps.sh test installs it)"
        exit 77
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/slurm-recipe.XXXXXX")
cleanup() {
    "$here/stop-slurm.sh" "$work/slurm"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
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
script '`digitprep-array.sh`:' >"$work/array.sh"
# shellcheck disable=SC2016
script '`digitprep-join.sh`:' >"$work/join.sh"
grep -q -- '--shard' "$work/array.sh" || fail "no job array script found in $page"
grep -q -- '--join' "$work/join.sh" || fail "no join script found in $page"

"$here/start-slurm.sh" "$work/slurm" 2
. "$work/slurm/env"

mkdir -p "$work/bin" "$work/submit/scans" "$work/elsewhere" "$work/submit/scans/empty1" "$work/submit/scans/empty2"
ln -s "$batch" "$work/bin/digitprep-batch"
for i in 1 2 3 4 5 6 7; do
    mkdir "$work/submit/scans/w$i"
    cp "$samples"/?.bmp "$work/submit/scans/w$i/"
done
rm "$work/submit/scans/w4/6.bmp"
cp "$samples"/?.bmp "$work/elsewhere/"
cd "$work/submit"
# Seven parts: the two empty folders side by side make one part whose folders are all missing.
{
    printf '\357\273\277'
    printf 'scans/w1\nscans/w2\n%s\nscans/w3\nscans/empty1\nscans/empty2\nscans/w4\n' "$work/elsewhere"
    printf 'scans/w5\nscans/w6\nscans/w7\nscans/w1\nscans/w2\nscans/w3\nscans/w5'
} >folders.txt

# Submits the array and the join; prints the join's exit code once it has ended (bounded wait).
submit() {
    array=$(PATH="$work/bin:$PATH" sbatch --parsable --array=0-6 --cpus-per-task=1 "$work/array.sh")
    join=$(PATH="$work/bin:$PATH" sbatch --parsable --dependency=afterany:"$array" "$work/join.sh")
    echo "$join" >"$work/join.id"
    i=0
    while :; do
        state=$(scontrol show job "$join" -o | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p')
        case $state in
        COMPLETED | FAILED) break ;;
        PENDING | RUNNING | CONFIGURING | COMPLETING | "") ;;
        *) fail "the join job ended as $state" ;;
        esac
        i=$((i + 1))
        [ "$i" -le 1200 ] || fail "the join job did not end within two minutes"
        sleep 0.1
    done
    scontrol show job "$join" -o | sed -n 's/.*ExitCode=\([0-9]*\):.*/\1/p'
}

status=$(submit)
[ "$status" = 3 ] || fail "the join ended with $status, not 3 (a bitmap is missing): $(cat slurm-*.out)"
mkdir one
set +e
"$batch" --quiet -o one/test.data --manifest one/manifest.csv --folders-from folders.txt 2>/dev/null
one=$?
set -e
[ "$one" = 3 ] || fail "the run over the whole list ended with $one, not 3"
cmp -s test.data one/test.data || fail "the joined data file is not that of one run over the list"
cmp -s manifest.csv one/manifest.csv || fail "the joined manifest is not that of one run over the list"
ls slurm-*_6.out >/dev/null 2>&1 || fail "Slurm wrote no output for the array's last task"

# A part that fails (a bitmap that is no picture) makes the join refuse; the last files stay.
cp test.data kept.data
echo "not a picture" >scans/w6/3.bmp
status=$(submit)
[ "$status" = 1 ] || fail "the join ended with $status, not 1, with a part that failed"
cmp -s test.data kept.data || fail "a refused join changed test.data"
join=$(cat "$work/join.id")
grep -q 'failed' slurm-"$join".out || fail "the join did not name the part that failed: $(cat slurm-"$join".out)"
echo "the Slurm recipe of $page works on a real Slurm"
