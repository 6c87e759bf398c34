#!/bin/sh
# Starts a private one-node Slurm on this machine: munged on its own socket and key, slurmctld and
# slurmd on free ports, everything under DIR. Prints nothing on success; DIR/env then holds
# SLURM_CONF for the clients and DIR/pids the daemons' process ids, which stop-slurm.sh ends.
# Usage: start-slurm.sh DIR CPUS
set -eu
dir=$1
cpus=$2
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "start-slurm: $*" >&2
    for log in "$dir"/*.log; do
        [ -f "$log" ] && { echo "== $log" >&2; tail -n 20 "$log" >&2; }
    done
    "$here/stop-slurm.sh" "$dir" || true
    exit 1
}

for program in munged slurmctld slurmd sinfo sbatch; do
    command -v "$program" >/dev/null 2>&1 || { echo "start-slurm: $program is not installed" >&2; exit 1; }
done

# A port no one listens on, from a range Slurm's defaults (6817-6819) stay out of.
free_port() {
    while :; do
        port=$(( $(od -An -N2 -tu2 /dev/urandom) % 20000 + 30000 ))
        if ! ss -Htan "( sport = :$port )" 2>/dev/null | grep -q .; then
            echo "$port"
            return
        fi
    done
}

mkdir -p "$dir/state" "$dir/spool" "$dir/munge"
chmod 0700 "$dir/munge"
: >"$dir/pids"
dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 2>/dev/null
chmod 0400 "$dir/munge/munge.key"

munged -F --force --socket="$dir/munge.socket" --key-file="$dir/munge/munge.key" \
    --pid-file="$dir/munge/munged.pid" --log-file="$dir/munged.log" \
    --seed-file="$dir/munge/munged.seed" >/dev/null 2>&1 &
echo "$!" >>"$dir/pids"
i=0
until [ -S "$dir/munge.socket" ]; do
    i=$((i + 1))
    [ "$i" -le 100 ] || fail "munged did not start"
    sleep 0.1
done

memory=$(awk '/^MemTotal:/ { print int($2 / 1024 / 2) }' /proc/meminfo)
sed -e "s|@DIR@|$dir|g" -e "s|@CTLD_PORT@|$(free_port)|" -e "s|@SLURMD_PORT@|$(free_port)|" \
    -e "s|@USER@|$(id -un)|" -e "s|@NODE@|digitprep-node|g" -e "s|@CPUS@|$cpus|" \
    -e "s|@MEMORY@|$memory|" "$here/slurm.conf.in" >"$dir/slurm.conf"
echo "SLURM_CONF=$dir/slurm.conf; export SLURM_CONF" >"$dir/env"
SLURM_CONF=$dir/slurm.conf
export SLURM_CONF

slurmctld -D -i -f "$SLURM_CONF" >"$dir/slurmctld.out" 2>&1 &
echo "$!" >>"$dir/pids"
slurmd -D -N digitprep-node -f "$SLURM_CONF" >"$dir/slurmd.out" 2>&1 &
echo "$!" >>"$dir/pids"

# Up once the node takes work; a daemon that died is not waited for.
i=0
until sinfo -h -N -o '%t' 2>/dev/null | grep -Eq '^(idle|mix|alloc)'; do
    i=$((i + 1))
    [ "$i" -le 300 ] || fail "the node did not come up within 30 s: $(sinfo -h -N -o '%t %E' 2>&1)"
    while read -r pid; do
        kill -0 "$pid" 2>/dev/null || fail "a daemon (process $pid) ended while starting"
    done <"$dir/pids"
    sleep 0.1
done
