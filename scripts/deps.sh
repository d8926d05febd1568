#!/bin/sh
# Installs the Debian packages that building, running and testing need,
# skipping those already installed. `deps.sh run`: only what the program needs. Uses apt-get as root, or through sudo.
# `deps.sh web`: only what building the browser edition needs.
set -e
usage() {
    echo "usage: sh scripts/deps.sh [run | web]"
    echo "Installs the Debian packages that building, running and testing need (with"
    echo "apt-get, as root or through sudo); run: only what the program needs; web: only"
    echo "what the browser edition's build needs. EXTRA_PACKAGES adds more."
}
case $# in
0) ;;
1)
    case $1 in
    run | web) ;;
    -h | --help) usage && exit 0 ;;
    *) usage >&2 && exit 2 ;;
    esac
    ;;
*) usage >&2 && exit 2 ;;
esac

# What building and running the program needs ("run"), and what the tests,
# static checks and fuzzers need on top (the default).
PACKAGES="cmake g++ make pkg-config libfltk1.3-dev libpng-dev libwebp-dev libx11-dev libxtst-dev libsdl2-dev \
libgtest-dev xvfb xauth xdotool x11-utils imagemagick"
[ "$1" = run ] || PACKAGES="$PACKAGES libbenchmark-dev cppcheck clang-tidy clang-format \
python3 clang libclang-rt-14-dev x11-xkb-utils emscripten chromium chromium-driver \
python3-selenium"
[ "$1" = web ] && PACKAGES="cmake g++ make emscripten python3"
[ -n "$EXTRA_PACKAGES" ] && PACKAGES="$PACKAGES $EXTRA_PACKAGES"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
else
    echo "deps: need root or sudo to install:$missing" >&2
    exit 1
fi
echo "deps: installing with apt-get:$missing"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
