#!/bin/sh
# Spreads the folders of one list over several machines with GNU parallel and joins the data
# files in order: the list is cut into SHARDS consecutive parts, each part runs as its own
# digitprep-batch in a working directory of its own on one of the hosts, and the parts' data
# files, concatenated in list order, are byte for byte the test.data of one run over the whole
# list. A relative folder name in the list is taken from the directory this script was started
# in, as a run there would take it. The 16 x 16 files are written beside the bitmaps, as in any
# run, so every host must see the image folders and that directory under the same names (a
# shared file system) and have the program.
#
# Usage: tools/shard-run.sh [-S SSHLOGIN]... [-n SHARDS] [-b PROGRAM] LIST OUTPUT
#   -S SSHLOGIN  a host as GNU parallel's --sshlogin takes it ("4/user@host", ":" for this
#                machine); several may be given; default ":"
#   -n SHARDS    the number of parts, 1 or more (default: 4 per host)
#   -b PROGRAM   the batch program on the hosts (default: digitprep-batch); a name with a slash
#                that is relative is taken from the directory this script was started in
#   LIST         the folder list, one folder per line ("-" for standard input)
#   OUTPUT       where the joined data file goes; its folder must exist
# Exit status: 0 when every part processed every digit, 3 when some bitmaps were missing (or
# passed over under --keep-going), 1 when a part failed or wrote no data file (each such part is
# named, and OUTPUT is not written), 2 for bad usage. An interrupted run (Ctrl-C) removes every
# part's working directory.
set -eu

me=$0
usage() {
    [ $# -eq 0 ] || echo "$me: $1" >&2
    echo "usage: $me [-S SSHLOGIN]... [-n SHARDS] [-b PROGRAM] LIST OUTPUT" >&2
    exit 2
}

# Text for a single-quoted word of the shell that runs a job.
quoted() {
    printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

logins=""
hosts=0
shards=""
program=digitprep-batch
while getopts S:n:b: option; do
    case $option in
    S)
        logins="$logins --sshlogin $(quoted "$OPTARG")"
        hosts=$((hosts + 1))
        ;;
    n) shards=$OPTARG ;;
    b) program=$OPTARG ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || usage
list=$1
output=$2
if [ "$hosts" -eq 0 ]; then
    logins="--sshlogin :"
    hosts=1
fi
if [ -z "$shards" ]; then
    shards=$((hosts * 4))
else
    # Decimal digits only, without leading zeros (the shell would read 010 as eight), and no
    # more than the shell's arithmetic holds.
    case $shards in
    '' | *[!0-9]*) usage "the number of parts must be a whole number from 1 up, not '$shards'" ;;
    esac
    digits=$(printf '%s' "$shards" | sed 's/^0*//')
    [ -n "$digits" ] || usage "the number of parts must be a whole number from 1 up, not '$shards'"
    [ ${#digits} -le 9 ] || usage "the number of parts must be at most 999999999, not '$shards'"
    shards=$digits
fi
# Each part runs in a working directory of its own, where a relative path would lead nowhere.
case $program in
/*) ;;
*/*) program=$(pwd)/$program ;;
esac
if [ -d "$output" ]; then
    usage "OUTPUT $output is a directory; name the file the joined data goes to"
fi
output_folder=$(dirname -- "$output")
if [ ! -d "$output_folder" ] || [ ! -w "$output_folder" ]; then
    echo "$me: cannot write $output: the folder $output_folder does not exist or cannot be written" >&2
    exit 1
fi
command -v parallel >/dev/null 2>&1 || {
    echo "$me: GNU parallel is not installed" >&2
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/shard-run.XXXXXX")
# The parts' working directories are removed by the parts themselves, on any end: GNU parallel
# passes an interrupt on to the jobs as SIGTERM, and a job then ends through its exit trap. The
# program may take a moment to stop (it completes the file it is saving), so parallel waits for
# that rather than following with SIGKILL after a fraction of a second, and the removal itself
# ignores further signals.
trap 'rm -rf "$work"' EXIT
trap 'echo "$me: interrupted; $output is not written" >&2; exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

if [ "$list" = - ]; then
    cat >"$work/given"
else
    cp -- "$list" "$work/given"
fi
# The parts run elsewhere, so each relative name is made absolute against this directory. A byte-
# order mark in front of the first name would hide that it is relative, and an empty line must
# stay empty (the program refuses it, with its number); the last line gets its line end, so that
# it is counted and cut into the parts like the others.
here=$(pwd | sed 's/[\\|&]/\\&/g')
LC_ALL=C sed -e '1s/^\xef\xbb\xbf//' -e "/^\/\|^\x0d\{0,1\}\$/!s|^|$here/|" -e '$a\' \
    "$work/given" >"$work/list"
lines=$(wc -l <"$work/list")
per_shard=$(((lines + shards - 1) / shards))
[ "$per_shard" -gt 0 ] || per_shard=1
parts=$(((lines + per_shard - 1) / per_shard))

# Each job reads its part on standard input and prints its data file; --keep-order joins the
# outputs in the order of the parts. The job's exit status is kept in the job log: the
# program's own, or 100 when a part that did not fail wrote no data file.
# shellcheck disable=SC2016
job='dir=$(mktemp -d) || exit 1
trap '\''trap "" INT TERM HUP; cd / && rm -rf "$dir"'\'' EXIT
trap '\''exit 130'\'' INT
trap '\''exit 143'\'' TERM
trap '\''exit 129'\'' HUP
cd "$dir" || exit 1
'"$(quoted "$program")"' --quiet --folders-from - >/dev/null
status=$?
if [ -f test.data ]; then
    cat test.data || exit 1
elif [ "$status" -eq 0 ] || [ "$status" -eq 3 ]; then
    exit 100
fi
exit "$status"'
status=0
# shellcheck disable=SC2086
eval parallel --will-cite --pipe -N "$per_shard" --block 64M --keep-order --termseq TERM,10000,KILL,25 \
    --joblog '"$work/jobs"' \
    $logins '"$job"' <"$work/list" >"$work/joined" || status=$?

# The worst status of the parts: a failure before missing bitmaps before success. Each part that
# failed is named with the lines of the list it ran.
worst=0
failed=0
# The job log is in the order the parts ended, after a line of column names.
touch "$work/jobs"
tail -n +2 "$work/jobs" | sort -n -k 1,1 >"$work/ended"
while read -r seq host start runtime send receive exitval signal rest; do
    first=$(((seq - 1) * per_shard + 1))
    last=$((seq * per_shard))
    [ "$last" -le "$lines" ] || last=$lines
    where="part $seq of $parts (lines $first to $last of the list, on $host)"
    if [ "$signal" -ne 0 ]; then
        echo "$me: $where was killed by signal $signal" >&2
        failed=$((failed + 1))
    elif [ "$exitval" -eq 100 ]; then
        echo "$me: $where wrote no data file: none of its bitmaps was found" >&2
        failed=$((failed + 1))
    elif [ "$exitval" -eq 3 ]; then
        [ "$worst" -ne 0 ] || worst=3
    elif [ "$exitval" -ne 0 ]; then
        echo "$me: $where failed with exit status $exitval" >&2
        failed=$((failed + 1))
    fi
done <"$work/ended"
done_parts=$(wc -l <"$work/ended")
# Parallel's own status counts the jobs that did not exit 0 (those with missing bitmaps among
# them) up to 100, and is 255 when it could not do its work.
if [ "$failed" -eq 0 ] && { [ "$status" -gt 101 ] || [ "$done_parts" -ne "$parts" ]; }; then
    echo "$me: GNU parallel ended with status $status after $done_parts of $parts parts" >&2
    failed=1
fi
if [ "$failed" -ne 0 ]; then
    echo "$me: $output is not written" >&2
    exit 1
fi
mv -- "$work/joined" "$output"
exit "$worst"
