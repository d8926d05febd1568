#!/bin/sh
# Static checks: clang-format (the committed .clang-format), cppcheck
# (scripts/cppcheck-suppressions.txt) and clang-tidy (.clang-tidy). Every
# step runs; the script fails at the end if any of them found something.
# clang-tidy takes its compile commands from a configure-only build folder,
# build-check/ (CHECK_BUILD overrides it).
set -u
usage() {
    echo "usage: sh scripts/check.sh"
    echo "Runs the static checks (clang-format, cppcheck, clang-tidy) on the sources;"
    echo "fails at the end if any found something. CHECK_BUILD names the build folder"
    echo "clang-tidy configures (default build-check/)."
}
. "$(dirname "$0")/no-arguments.sh"
cd "$(dirname "$0")/.."
BUILD=${CHECK_BUILD:-build-check}
JOBS=$(nproc 2>/dev/null || echo 2)
[ "$JOBS" -gt 4 ] && JOBS=4

pick() {
    for t in "$@"; do
        command -v "$t" >/dev/null 2>&1 && { echo "$t"; return; }
    done
    echo "check: none of $* is installed (scripts/deps.sh installs them)" >&2
    exit 1
}
CLANG_FORMAT=$(pick clang-format-14 clang-format) || exit 1
CLANG_TIDY=$(pick clang-tidy-14 clang-tidy) || exit 1
CPPCHECK=$(pick cppcheck) || exit 1

failed=""
step() { # name command...
    name=$1
    shift
    if "$@"; then
        echo "check: $name: clean"
    else
        echo "check: $name: FOUND PROBLEMS (above)"
        failed="$failed $name"
    fi
}

sources() { find "$@" \( -name '*.cpp' -o -name '*.h' \) -type f 2>/dev/null | sort; }

format() {
    ok=0
    for f in $(sources src tools tests bench fuzz examples); do
        "$CLANG_FORMAT" --dry-run --Werror "$f" >/dev/null 2>&1 ||
            { echo "  not in the project style: $f"; ok=1; }
    done
    [ $ok -eq 0 ] || echo "  fix with: $CLANG_FORMAT -i <file>"
    return $ok
}

cppcheck_run() {
    common="--std=c++17 --language=c++ --inline-suppr --quiet --error-exitcode=1 -j$JOBS
        --suppressions-list=scripts/cppcheck-suppressions.txt"
    # The product and its tools get the style checks too; tests, benchmarks
    # and fuzz targets the fault-finding ones.
    rest=""
    for d in tests bench fuzz; do [ -d $d ] && rest="$rest $d"; done
    # shellcheck disable=SC2086
    "$CPPCHECK" $common --enable=warning,style,performance,portability -I src src tools &&
        "$CPPCHECK" $common --enable=warning,performance,portability --library=googletest \
            -I src -I tests -I bench $rest
}

tidy() {
    mkdir -p "$BUILD"
    cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug >"$BUILD/configure.log" 2>&1 ||
        { cat "$BUILD/configure.log"; return 1; }
    sources src tools | grep '\.cpp$' |
        xargs -P "$JOBS" -n 2 "$CLANG_TIDY" -p "$BUILD" --quiet 2>"$BUILD/tidy.err"
    rc=$?
    # Its counts of what it found ("3 warnings generated.") say nothing more.
    grep -v ' generated\.$' "$BUILD/tidy.err" >&2
    return $rc
}

step clang-format format
step cppcheck cppcheck_run
step clang-tidy tidy

if [ -n "$failed" ]; then
    echo "check: failed:$failed"
    exit 1
fi
echo "check: all static checks clean"
