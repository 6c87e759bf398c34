#!/bin/sh
# Checks that the C++ sources of src, tests, bench, fuzz and tools are formatted as .clang-format
# says, with clang-format 14 (Debian's clang-format-14): names every file it would change and exits
# with 1 when there is one. With --fix, rewrites those files instead.
# Usage: tools/check-format.sh [--fix]
set -eu
cd "$(dirname "$0")/.."

fix=false
case ${1:-} in
'') ;;
--fix) fix=true ;;
*) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac

format=""
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null 2>&1 \
        && "$candidate" --version | grep -q 'version 14\.'; then
        format=$candidate
        break
    fi
done
if [ -z "$format" ]; then
    echo "$0: clang-format 14 is not installed (tools/install-deps.sh ci installs it)" >&2
    exit 1
fi

files=$(find src tests bench fuzz tools -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
if $fix; then
    # shellcheck disable=SC2086
    $format -i $files
    exit 0
fi
unformatted=0
for file in $files; do
    if ! $format --dry-run --Werror "$file" >/dev/null 2>&1; then
        echo "$file: not formatted as .clang-format says (tools/check-format.sh --fix)"
        unformatted=$((unformatted + 1))
    fi
done
if [ "$unformatted" -gt 0 ]; then
    echo "$unformatted files to format" >&2
    exit 1
fi
