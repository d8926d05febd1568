#!/bin/sh
# Kills the clean-root check (scripts/fresh-machine.sh) with SIGKILL, the
# whole process group, once its first command runs in the root, and fails
# if any mount of it is left on this machine or any process of it runs on.
# Run as root: sudo sh scripts/fresh-machine-killed.sh. The cache is the
# check's own (FRESH_CACHE), so a later check reuses the root made here.
set -u
usage() {
    echo "usage: sudo sh scripts/fresh-machine-killed.sh"
    echo "Kills the clean-root check (scripts/fresh-machine.sh) with SIGKILL once its first"
    echo "command runs in the root; fails if any mount or process of it is left behind."
}
. "$(dirname "$0")/no-arguments.sh"

say() { echo "fresh-machine-killed: $*"; }
die() {
    say "$*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || die "needs root, as the check does: sudo sh $0"
REPO=$(cd "$(dirname "$0")/.." && pwd -P)
OUT=$(mktemp "${TMPDIR:-/tmp}/fresh-machine-killed.XXXXXX") || die "cannot make a temp file"
# Seconds to wait for the root to come up: making it the first time
# downloads a Debian system.
UP_LIMIT=${FRESH_UP_LIMIT:-1800}

# A session of its own, so that its process group is the check's alone.
setsid sh "$REPO/scripts/fresh-machine.sh" </dev/null >"$OUT" 2>&1 &
check=$!
pgid=$(ps -o pgid= -p "$check" | tr -d ' ')
[ "$pgid" = "$check" ] || die "the check is not the leader of its own process group"

# The root's path, from the check's own words.
root=""
waited=0
while [ -z "$root" ]; do
    kill -0 "$check" 2>/dev/null || {
        cat "$OUT"
        die "the check ended before its root was up"
    }
    [ "$waited" -lt "$UP_LIMIT" ] || die "no root after $UP_LIMIT s"
    root=$(sed -n 's/^fresh-machine: the root is \(.*\); logs are in .*/\1/p' "$OUT")
    sleep 1
    waited=$((waited + 1))
done
work=$(dirname "$root")

# Processes whose root is the clean root, seen from here.
in_root() {
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && echo "${p#/proc/}"
    done
}

# Up means a command runs chrooted with the root's own mounts in place.
inner=""
until [ -n "$inner" ] && grep -q ' /dev/pts ' "/proc/$inner/mountinfo" 2>/dev/null; do
    kill -0 "$check" 2>/dev/null || {
        cat "$OUT"
        die "the check ended before a command ran in its root"
    }
    [ "$waited" -lt "$UP_LIMIT" ] || die "nothing ran in the root after $UP_LIMIT s"
    inner=$(in_root | head -n 1)
    sleep 1
    waited=$((waited + 1))
done

# What the root's command sees, by mount point: the check's namespaces in
# place, so that the kill below comes at a point where they matter.
mounts=$(awk '{ print $5, $(NF - 2), $6 }' "/proc/$inner/mountinfo")
failed=""
expect() { # mount point, file system type, option that must be there
    echo "$mounts" | awk -v m="$1" -v t="$2" -v o="$3" '
        $1 == m && $2 == t && ("," $3 ",") ~ ("," o ",") { found = 1 }
        END { exit !found }' || {
        say "in the root, $1 is not a $2 mounted $3"
        failed=1
    }
}
expect /proc proc rw
expect /sys sysfs ro
expect /dev tmpfs rw
expect /dev/pts devpts rw
expect /dev/shm tmpfs rw
[ "$(readlink "/proc/$inner/ns/pid")" != "$(readlink /proc/self/ns/pid)" ] || {
    say "the root's command runs in this machine's PID namespace"
    failed=1
}
# Mount points under the check's work folder, from this machine's table.
mounted_under_work() {
    awk -v d="$work" '$5 == d || index($5, d "/") == 1 { print $5 }' /proc/self/mountinfo
}
[ -z "$(mounted_under_work)" ] || {
    say "the root's mounts are visible on this machine while it runs"
    failed=1
}

# Every PID namespace of the check: its own and its commands'.
namespaces=$(for p in $(ps -o pid= -g "$pgid") $(in_root); do
    readlink "/proc/$p/ns/pid" 2>/dev/null
done | sort -u | grep -vx "$(readlink /proc/self/ns/pid)")

say "killing the check (process group $pgid) while $(tr '\0' ' ' <"/proc/$inner/cmdline")runs in the root, ${waited}s after it started"
kill -9 "-$pgid"
# The check's first process is this script's child: reaped here, not a
# process left behind.
wait "$check" 2>/dev/null

# The kernel ends a namespace's processes and mounts as it goes; give it a
# moment.
left_mounts=""
left_procs=""
for _ in $(seq 50); do
    left_mounts=$(mounted_under_work)
    left_procs=""
    for p in /proc/[0-9]*; do
        n=$(readlink "$p/ns/pid" 2>/dev/null) || continue
        # An ended process its parent has yet to reap runs no more.
        [ "$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "$p/status" 2>/dev/null)" != Z ] || continue
        if echo "$namespaces" | grep -qx "$n" ||
            [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] ||
            [ "$(cut -d ' ' -f 5 "$p/stat" 2>/dev/null)" = "$pgid" ]; then
            left_procs="$left_procs ${p#/proc/}"
        fi
    done
    [ -z "$left_mounts$left_procs" ] && break
    sleep 0.2
done

if [ -n "$left_mounts" ]; then
    say "mounts of the killed check are left on this machine:"
    echo "$left_mounts" | sed 's/^/    /'
    failed=1
fi
if [ -n "$left_procs" ]; then
    say "processes of the killed check run on:"
    # shellcheck disable=SC2086
    ps -o pid,pgid,cmd -p "$(echo $left_procs | tr ' ' ',')" | sed 's/^/    /'
    failed=1
fi
[ -z "$failed" ] || {
    say "the check's output:"
    sed 's/^/    | /' "$OUT"
    rm -f "$OUT"
    die "FAILED"
}
rm -f "$OUT"
say "the check killed with SIGKILL left no mount and no process"
