#!/usr/bin/env bash
# Fails when a function under src/ is longer than 80 lines, from the first line of its signature
# to its closing brace. Functions are found by the layout .clang-format gives them: the opening
# brace of a function, a class, a struct or a union alone on its line, the function's closing
# brace alone at the same indent.
#   check-function-length.sh [ROOT]     ROOT: the tree to check (default: the one holding this script)
set -uo pipefail

root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
limit=80
cd "$root" || exit 2
# shellcheck disable=SC2016 # the awk program's $0 and $1 are awk's
found=$(find src -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z | xargs -0 awk -v limit="$limit" '
    FNR == 1 { inside = 0; n = 0 }
    { line[FNR] = $0 }
    # The closing brace of the function under way.
    inside && $0 == indent "}" {
        if (FNR - start + 1 > limit)
            printf "%s:%d: %s is %d lines (at most %d)\n", FILENAME, start, name, FNR - start + 1, limit
        inside = 0
        next
    }
    inside { next }
    /^ *\{$/ {
        indent = $0; sub(/\{$/, "", indent)
        # The signature runs back to the line after the last one that ends a statement, a block,
        # a comment, a label or a preprocessor line, or is empty.
        first = FNR
        while (first > 1) {
            previous = line[first - 1]
            if (previous ~ /^[ \t]*$/ || previous ~ /[;{}:]$/ && previous !~ /::$/ || previous ~ /^[ \t]*(\/\/|#)/)
                break
            first--
        }
        signature = ""
        for (i = first; i < FNR; i++)
            signature = signature " " line[i]
        if (signature ~ /(^|[^A-Za-z0-9_])(class|struct|union)[ \t]/ && signature !~ /\(/)
            next
        name = signature
        sub(/\(.*/, "", name)
        sub(/.*[ \t*&]/, "", name)
        start = first
        inside = 1
    }')
if [ -n "$found" ]; then
    echo "$found" >&2
    echo "check-function-length: $(echo "$found" | wc -l) function(s) over $limit lines" >&2
    exit 1
fi
echo "check-function-length: no function under src/ is over $limit lines"
