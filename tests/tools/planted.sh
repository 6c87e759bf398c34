# shellcheck shell=bash
# Sourced by the checks' tests: a scratch tree removed at exit, and the expectation of a failure.

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# expect_failure CHECK LINE...: CHECK run on the tree fails, and its report holds each LINE
# whole; sets report to what it printed.
expect_failure() {
    local check=$1 expected
    shift
    if report=$("$check" "$tree" 2>&1); then
        echo "$check passed on a planted breach" >&2
        exit 1
    fi
    for expected in "$@"; do
        if ! grep -qxF "$expected" <<< "$report"; then
            printf 'missing "%s" in:\n%s\n' "$expected" "$report" >&2
            exit 1
        fi
    done
}
