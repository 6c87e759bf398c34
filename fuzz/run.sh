#!/bin/sh
# Usage: fuzz/run.sh SECONDS
# Builds the libFuzzer target with the "fuzz" preset, seeds a work corpus from the BMP suite
# ($DIGITPREP_BMPSUITE, if set), the sample digits, the seed corpus of each other format
# (fuzz/seeds/png, jpeg, tiff: every variant the readers take) and fuzz/regressions/, replays
# every kept regression input, and then fuzzes for SECONDS with one worker per core (0: replay
# only). The one target reads every format, as the program does, the content deciding.
# Overridable: DIGITPREP_FUZZ_BUILD (build directory), DIGITPREP_FUZZ_CORPUS (work corpus),
# DIGITPREP_FUZZ_JOBS (workers). A finding stops the run and leaves its input in the build
# directory's artifacts/; keep it in fuzz/regressions/ once fixed.
set -eu

seconds=${1:?usage: fuzz/run.sh SECONDS}
case $seconds in
'' | *[!0-9]*) echo "usage: fuzz/run.sh SECONDS (a whole number of seconds, not \"$seconds\")" >&2; exit 2 ;;
esac
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${DIGITPREP_FUZZ_BUILD:-$repo/build-fuzz}
corpus=${DIGITPREP_FUZZ_CORPUS:-$repo/fuzz/corpus-work}
jobs=${DIGITPREP_FUZZ_JOBS:-$(nproc)}

(cd "$repo" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" --target digitprep_fuzz_decoder -j "$jobs"
target=$build/fuzz/digitprep_fuzz_decoder

mkdir -p "$corpus" "$build/artifacts"
seed() {
    for file in "$@"; do
        [ -f "$file" ] && cp "$file" "$corpus/seed-$(basename "$(dirname "$file")")-$(basename "$file")"
    done
    return 0
}
if [ -n "${DIGITPREP_BMPSUITE:-}" ]; then
    seed "$DIGITPREP_BMPSUITE"/g/*.bmp "$DIGITPREP_BMPSUITE"/q/*.bmp "$DIGITPREP_BMPSUITE"/b/*.bmp
fi
seed "$repo"/images/*.bmp
seed "$repo"/fuzz/seeds/*/*
for file in "$repo"/fuzz/regressions/*; do
    [ "$(basename "$file")" = README.md ] || seed "$file"
done

# A bitmap of the largest allowed size fits in a few bytes and needs about 300 MB while it is
# decoded; that takes well under a second in a release build but several seconds with the
# sanitizers and coverage counters on every pixel loop.
options="-rss_limit_mb=2560 -timeout=120 -artifact_prefix=$build/artifacts/"

# Replayed whole: -max_len would cut the larger ones short, and they would only be refused as
# truncated.
regressions=$(find "$repo/fuzz/regressions" -type f ! -name README.md | sort)
if [ -n "$regressions" ]; then
    echo "replaying $(echo "$regressions" | wc -l) regression inputs"
    # shellcheck disable=SC2086
    "$target" $options $regressions
fi

[ "$seconds" -gt 0 ] || exit 0
# The suite's largest file is 65 kB, the seeds of the other formats are smaller.
# shellcheck disable=SC2086
exec "$target" $options -max_len=70000 -fork="$jobs" -max_total_time="$seconds" \
    -print_final_stats=1 "$corpus"
