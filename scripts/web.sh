#!/bin/sh
# The browser edition: builds the site into build-web/site/ (index.html,
# hwtest.js, hwtest.wasm) and serves it on http://127.0.0.1:8080/ (WEB_PORT
# for another port) until interrupted. `web.sh --build` only builds.
# Installs what is missing first (scripts/deps.sh web).
set -e
cd "$(dirname "$0")/.."
case "${1:-}" in
"" | --build) ;;
*)
    echo "usage: sh scripts/web.sh [--build]" >&2
    exit 2
    ;;
esac
sh scripts/deps.sh web
OUT=build-web
SITE=$OUT/site
PORT=${WEB_PORT:-8080}
# Serving: the port is taken before anything is built, so one in use is
# told at once (status 2); the server then runs this build and serves.
[ -z "${1:-}" ] && exec /usr/bin/python3 scripts/serve.py "$PORT" "$SITE" sh scripts/web.sh --build
# Debian's emscripten finds its JavaScript modules there whatever node is first on PATH.
export NODE_PATH=/usr/share/nodejs

# The font arrays, generated from the glyph pictures as in the normal build.
mkdir -p "$OUT/generated"
g++ -std=c++17 -O1 -o "$OUT/fontgen" tools/fontgen.cpp
# shellcheck disable=SC2046
"$OUT/fontgen" "$OUT/generated/fonts_data.cpp" $(LC_ALL=C ls src/screen/qvga/glyphs/*.txt)

# One em++ command: small (-Oz), no file system, memory that never grows
# (the page keeps a view of the frame), and Asyncify so that the endless
# test loop hands the browser back its turn after every pass. The site is
# built in a new folder and moved into place whole: a server never sees
# half of it.
NEW=$OUT/site.new
rm -rf "$NEW" "$OUT/site.old"
mkdir "$NEW"
em++ -std=c++17 -Oz -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror -Isrc \
    src/main.cpp src/test_pass.cpp src/misc.cpp \
    src/screen/qvga/fonts.cpp src/screen/qvga/lcd_string.cpp src/screen/qvga/lcd_gfx.cpp \
    "$OUT/generated/fonts_data.cpp" \
    src/target/transmitter/panel.cpp src/target/web/web.cpp \
    --js-library src/target/web/web.js \
    -sENVIRONMENT=web -sFILESYSTEM=0 -sINITIAL_MEMORY=1048576 -sTOTAL_STACK=65536 \
    -sASYNCIFY -sASYNCIFY_IMPORTS='["web_pass"]' -sASYNCIFY_IGNORE_INDIRECT \
    -sEXPORTED_FUNCTIONS='["_main","_web_key_down","_web_key_up","_web_release_all","_web_touch","_web_lift","_web_key"]' \
    -o "$NEW/hwtest.js"
cp src/target/web/index.html "$NEW/index.html"
[ -d "$SITE" ] && mv "$SITE" "$OUT/site.old"
mv "$NEW" "$SITE"
rm -rf "$OUT/site.old"
bytes=$(cat "$SITE"/* | wc -c)
echo "web: built $SITE/ ($bytes bytes: $(cd "$SITE" && echo *))"
