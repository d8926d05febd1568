#!/bin/sh
# Runs every test of a build folder with ctest (--output-on-failure and the
# further ctest options given) and fails when any test failed or did not
# run: scripts/test.sh installs every package a test needs first, so a
# skipped test is a fault there, named here, never an "all passed".
set -u
usage() {
    echo "usage: sh scripts/ctest-all.sh BUILD_FOLDER [CTEST_OPTION...]"
    echo "Runs the tests of BUILD_FOLDER; fails, naming them, if any test was skipped."
}
case "${1:-}" in
-h | --help)
    usage
    exit 0
    ;;
"" | -*)
    usage >&2
    exit 2
    ;;
esac
build=$1
shift
log=$build/ctest-all.log
ctest --test-dir "$build" --output-on-failure --output-log "$log" "$@"
rc=$?
# ctest's summary lists them: "The following tests did not run:", then
# one "<number> - <name> (Skipped)" line each (or Disabled, or Not Run).
skipped=$(sed -n '/^The following tests did not run:/,/^[^[:space:]]/s/^[[:space:]]*[0-9]* - \(.*\) ([^)]*)$/\1/p' "$log" 2>/dev/null)
if [ -n "$skipped" ]; then
    echo "$skipped" | sed 's/^/ctest-all: skipped: /' >&2
    echo "ctest-all: FAILED: tests did not run, though every package they need is installed" >&2
    exit 1
fi
[ "$rc" -eq 0 ] || exit "$rc"
