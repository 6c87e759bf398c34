#!/bin/sh
# Ends the daemons start-slurm.sh started in DIR, by the process ids it noted, newest first, and
# waits until they are gone (a TERM first, a KILL after ten seconds).
# Usage: stop-slurm.sh DIR
dir=$1
[ -f "$dir/pids" ] || exit 0
pids=$(tac "$dir/pids")
for pid in $pids; do
    kill -TERM "$pid" 2>/dev/null
done
i=0
for pid in $pids; do
    while kill -0 "$pid" 2>/dev/null; do
        i=$((i + 1))
        if [ "$i" -gt 100 ]; then
            kill -KILL "$pid" 2>/dev/null
        fi
        sleep 0.1
    done
done
: >"$dir/pids"
