#!/bin/sh
# Spreads the folders of one list over several machines with GNU parallel and joins the parts:
# each of SHARDS parts runs as `digitprep-batch --shard I/SHARDS` on one of the hosts, in the
# directory this script was started in (so relative folder names are taken from there, as one run
# there would take them), writing into a working folder of its own beside it; then
# `digitprep-batch --join` checks the parts and writes OUTPUT, byte for byte the data file of one
# run over the whole list. The 16 x 16 files are written beside the bitmaps, as in any run, so
# every host must see the image folders and this directory under the same names (a shared file
# system) and have the program.
#
# Usage: tools/shard-run.sh [-S SSHLOGIN]... [-n SHARDS] [-b PROGRAM] LIST OUTPUT
#   -S SSHLOGIN  a host as GNU parallel's --sshlogin takes it ("4/user@host", ":" for this
#                machine); several may be given; default ":"
#   -n SHARDS    the number of parts, 1 or more (default: 4 per host)
#   -b PROGRAM   the batch program on the hosts (default: digitprep-batch); a name with a slash
#                that is relative is taken from the directory this script was started in
#   LIST         the folder list, one folder per line ("-" for standard input)
#   OUTPUT       where the joined data file goes; its folder must exist
# Exit status: the join's: 0 when every part processed every digit, 3 when some bitmaps were
# missing (or passed over under --keep-going), 1 when a part failed or did not finish (the join
# names it, and OUTPUT is not written), 2 for bad usage. An interrupted run (Ctrl-C) removes the
# parts' working folder.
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
# The join runs here, and a part on another host starts elsewhere before it changes directory.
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

# Beside the starting directory's files, where every host sees it under the same name.
work=$(mktemp -d "$(pwd)/.shard-run.XXXXXX") || exit 1
# GNU parallel passes an interrupt on to the parts as SIGTERM; a part may take a moment to stop
# (it completes the file it is saving), so parallel waits for that before a SIGKILL, and the
# working folder goes only once every part has ended.
trap 'rm -rf "$work"' EXIT
trap 'echo "$me: interrupted; $output is not written" >&2; exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

if [ "$list" = - ]; then
    list=$work/list
    cat >"$list"
fi

# Each part in the starting directory, its files in a folder of its own.
# shellcheck disable=SC2016
job='cd '"$(quoted "$(pwd)")"' && mkdir -p '"$(quoted "$work")"'/part-{} && exec '"$(quoted "$program")"' --shard {}/'"$shards"' --quiet --folders-from '"$(quoted "$list")"' -o '"$(quoted "$work")"'/part-{}/test.data >/dev/null'
# shellcheck disable=SC2086
eval parallel --will-cite --termseq TERM,10000,KILL,25 $logins '"$job"' ::: $(seq 0 $((shards - 1))) || true

# The join checks that every part finished, names those that did not, and is the exit status.
set --
i=0
while [ "$i" -lt "$shards" ]; do
    set -- "$@" "$work/part-$i/test.data"
    i=$((i + 1))
done
status=0
"$program" --join "$@" -o "$output" || status=$?
if [ "$status" -eq 1 ]; then
    echo "$me: $output is not written" >&2
fi
exit "$status"
