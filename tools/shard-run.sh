#!/bin/sh
# Spreads the folders of one list over several machines with GNU parallel and joins the data
# files in order: the list is cut into SHARDS consecutive parts, each part runs as its own
# digitprep-batch in a working directory of its own on one of the hosts, and the parts' data
# files, concatenated in list order, are byte for byte the test.data of one run over the whole
# list. The 16 x 16 files are written beside the bitmaps, as in any run, so every host must see
# the image folders under the same names (a shared file system) and have the program.
#
# Usage: tools/shard-run.sh [-S SSHLOGIN]... [-n SHARDS] [-b PROGRAM] LIST OUTPUT
#   -S SSHLOGIN  a host as GNU parallel's --sshlogin takes it ("4/user@host", ":" for this
#                machine); several may be given; default ":"
#   -n SHARDS    the number of parts (default: 4 per host)
#   -b PROGRAM   the batch program on the hosts (default: digitprep-batch)
#   LIST         the folder list, one folder per line ("-" for standard input)
#   OUTPUT       where the joined data file goes
# Exit status: that of digitprep-batch: 0 when every part processed every digit, 3 when some
# bitmaps were missing, 1 when a part failed (OUTPUT is then not written), 2 for bad usage.
set -eu

usage() {
    echo "usage: $0 [-S SSHLOGIN]... [-n SHARDS] [-b PROGRAM] LIST OUTPUT" >&2
    exit 2
}

logins=""
hosts=0
shards=""
program=digitprep-batch
while getopts S:n:b: option; do
    case $option in
    S)
        logins="$logins --sshlogin $OPTARG"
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
[ -n "$shards" ] || shards=$((hosts * 4))
case $shards in
'' | *[!0-9]* | 0) usage ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/shard-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ "$list" = - ]; then
    cat >"$work/list"
else
    cp -- "$list" "$work/list"
fi
lines=$(wc -l <"$work/list")
per_shard=$(((lines + shards - 1) / shards))
[ "$per_shard" -gt 0 ] || per_shard=1

# Each job reads its part on standard input and prints its data file; --keep-order joins the
# outputs in the order of the parts. The job's own exit status is kept in the job log.
# shellcheck disable=SC2016,SC2086
parallel --will-cite --pipe -N "$per_shard" --block 64M --keep-order --joblog "$work/jobs" $logins \
    'dir=$(mktemp -d) && cd "$dir" && { '"$program"' --quiet --folders-from - >/dev/null; status=$?; '\
'[ ! -f test.data ] || cat test.data; cd / && rm -rf "$dir"; exit $status; }' \
    <"$work/list" >"$work/joined" || true

# The worst status of the parts: a failure before missing bitmaps before success.
worst=0
for status in $(awk 'NR > 1 { print $7 }' "$work/jobs"); do
    case $status in
    0) ;;
    3) [ "$worst" -ne 0 ] || worst=3 ;;
    *) worst=1 ;;
    esac
done
[ -s "$work/jobs" ] || worst=1
if [ "$worst" -eq 1 ]; then
    echo "$0: a part of the run failed; $output is not written" >&2
    exit 1
fi
mv -- "$work/joined" "$output"
exit "$worst"
