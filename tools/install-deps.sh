#!/bin/sh
# Installs the Debian packages a step needs, and only those missing: on a prepared machine this
# installs nothing and needs no network or root.
#   install-deps.sh build   compiler, CMake, Qt and the PNG, JPEG and TIFF libraries
#   install-deps.sh test    build + what the tests use (desktop entry check, a translated locale
#                           and localedef, strace to count the flushes, GNU parallel for the
#                           shard script, Qt's TIFF writer for fixtures, Python and NumPy for
#                           the Python example, man to render the installed manual pages,
#                           setpriv and script from util-linux, chattr for folders kept from
#                           deletions, Slurm and Dask for the cluster recipes)
#   install-deps.sh bench   build + Debian's Python with OpenCV for the benchmark's peer script,
#                           strace to count system calls
#   install-deps.sh fuzz    build + clang and its runtime for the fuzz target
#   install-deps.sh ci      test + fuzz + Xvfb for the xcb run + clang-format 14 for the format
#                           check
set -eu

build="cmake g++ make qt6-base-dev libpng-dev libjpeg62-turbo-dev libtiff-dev"
test="$build desktop-file-utils locales libc-bin libc-l10n strace parallel qt6-image-formats-plugins python3 python3-numpy man-db util-linux bsdutils e2fsprogs slurm-wlm munge python3-dask python3-distributed chromium"
bench="$build python3 python3-numpy python3-opencv strace"
fuzzer="clang libclang-rt-14-dev"
fuzz="$build $fuzzer"
ci="$test $fuzzer xvfb xauth clang-format-14"

case "${1:-build}" in
build) wanted=$build ;;
test) wanted=$test ;;
bench) wanted=$bench ;;
fuzz) wanted=$fuzz ;;
ci) wanted=$ci ;;
*) echo "usage: $0 build|test|bench|fuzz|ci" >&2; exit 2 ;;
esac

missing=""
for package in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case "$status" in
    *" installed") ;;
    *) missing="$missing $package" ;;
    esac
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    echo "These packages are missing and installing them needs root:$missing" >&2
    exit 1
fi
echo "Installing Debian packages:$missing"
$sudo apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
