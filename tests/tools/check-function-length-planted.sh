#!/usr/bin/env bash
# The function length check on a small tree: a function of 80 lines from signature to closing
# brace passes, one of 81 fails and is named, also as an inline member of a class.
#   check-function-length-planted.sh SOURCE_DIR
set -euo pipefail
source=$1
# shellcheck source=tests/tools/planted.sh
. "$(dirname "$0")/planted.sh"
mkdir -p "$tree/src"

# A function of LINES lines at INDENT: signature, brace, statements with a scope block, brace.
function_of() {
    local name=$1 lines=$2 indent=$3
    echo "${indent}int ${name}(int x)"
    echo "${indent}{"
    echo "${indent}    {"
    echo "${indent}        x += 1;"
    echo "${indent}    }"
    for ((i = 0; i < lines - 7; i++)); do
        echo "${indent}    x += $i;"
    done
    echo "${indent}    return x;"
    echo "${indent}}"
}

{
    function_of longest 80 ""
    echo
    echo "class Holder"
    echo "{"
    echo "public:"
    function_of member 80 "    "
    echo "};"
} > "$tree/src/fits.cpp"
"$source/tools/check-function-length.sh" "$tree" > /dev/null

{
    function_of tooLong 81 ""
    echo
    echo "class Holder"
    echo "{"
    echo "public:"
    function_of tooLongMember 81 "    "
    echo "};"
} > "$tree/src/long.cpp"
expect_failure "$source/tools/check-function-length.sh" \
    "src/long.cpp:1: tooLong is 81 lines (at most 80)" \
    "src/long.cpp:86: tooLongMember is 81 lines (at most 80)"
if grep -q "fits.cpp" <<< "$report"; then
    printf 'a function of 80 lines was reported:\n%s\n' "$report" >&2
    exit 1
fi
