#!/bin/sh
# The browser edition: builds the site into build-web/site/ (index.html,
# hwtest.js, hwtest.wasm) and serves it on http://127.0.0.1:8080/ (WEB_PORT
# for another port) until interrupted. `web.sh --build` only builds.
# Installs what is missing first (scripts/deps.sh web).
set -e
cd "$(dirname "$0")/.."
usage() {
    echo "usage: sh scripts/web.sh [--build]"
    echo "Builds the browser edition's site into build-web/site/ and serves it on"
    echo "http://127.0.0.1:8080/ (WEB_PORT=N for another port) until interrupted;"
    echo "--build only builds."
}
[ $# -le 1 ] || { usage >&2 && exit 2; }
case "${1:-}" in
"" | --build) ;;
-h | --help)
    usage
    exit 0
    ;;
*)
    usage >&2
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

# The site's CMake build (src/target/web/) with emscripten; the site
# comes out in $OUT/hwtest/. $SITE is a symbolic link to one of two
# folders, site.a and site.b: the build is copied into the one not served,
# and a new link renamed over the old switches to it in one step, so that
# a server looking the folder up per request (serve.py) never sees half of
# a site, nor none.
# Configured once: the build configures again by itself when a CMake file
# has changed, so a rebuild is the build and the copy only.
configured() {
    [ -f "$OUT/Makefile" ] && for option in HWTEST_WEB:BOOL=ON HWTEST_WINDOW:BOOL=OFF \
        HWTEST_BUILD_TESTS:BOOL=OFF; do
        grep -qx "$option" "$OUT/CMakeCache.txt" || return 1
    done
}
configured ||
    emcmake cmake -S . -B "$OUT" -DHWTEST_WEB=ON -DHWTEST_WINDOW=OFF -DHWTEST_BUILD_TESTS=OFF >/dev/null
cmake --build "$OUT" -j"$(nproc 2>/dev/null || echo 2)"
case "$(readlink "$SITE" 2>/dev/null || true)" in
site.a) NEXT=site.b ;;
*) NEXT=site.a ;;
esac
rm -rf "${OUT:?}/$NEXT" "$OUT/site.link"
cp -R "$OUT/hwtest" "$OUT/$NEXT"
ln -s "$NEXT" "$OUT/site.link"
# A folder of an older web.sh: once, gone before the first link.
[ -d "$SITE" ] && [ ! -L "$SITE" ] && rm -rf "$SITE"
mv -T "$OUT/site.link" "$SITE"
bytes=$(cat "$SITE"/* | wc -c)
echo "web: built $SITE/ ($bytes bytes: $(cd "$SITE" && echo *))"
