#!/bin/sh
# Proves the README on a machine that has nothing: makes a minimal Debian
# root of this machine's release from the apt sources it is configured with,
# copies in a clean clone of the commit under test, and runs the README's
# two commands inside it as a fresh login would (no LANG, no DISPLAY, no
# standard input). Run as root: sudo sh scripts/fresh-machine.sh
#
# With no display, scripts/run.sh runs the program on a virtual one, saves
# a screenshot and turns the power off, so it ends on its own; the check
# wants that screenshot too. Each command has a time limit.
#
# The whole check runs in private mount and PID namespaces, and each command
# in the root in namespaces of its own with its own /dev (a few nodes, a
# devpts, a tmpfs /dev/shm), its own /proc and a read-only /sys. So however
# the check ends, even killed with SIGKILL, its mounts and processes end
# with it: none of them is ever seen by this machine.
#
# The pristine root is kept as a tarball in FRESH_CACHE (outside the
# repository) and reused while younger than a day; each run unpacks a fresh
# copy in FRESH_CACHE/work and deletes it afterwards. Runs take a lock on the
# cache, so a second one waits for the first. Each run's logs stay in a
# folder of its own, FRESH_CACHE/logs/<time>/ (the newest ten are kept;
# FRESH_CACHE/logs/last is the latest). The root sees at most FRESH_CPUS
# processors (default 4), so the scripts' own job count stays within a
# shared machine's share.
set -u
usage() {
    echo "usage: sudo sh scripts/fresh-machine.sh"
    echo "Runs the README's two commands (sh scripts/run.sh, sh scripts/test.sh) in a clean"
    echo "Debian root of this machine's release, with the commit under test; fails if either"
    echo "fails or a test was skipped. FRESH_CACHE, FRESH_CPUS, FRESH_TIMEOUT: see the script."
}
. "$(dirname "$0")/no-arguments.sh"

say() { echo "fresh-machine: $*"; }
die() {
    say "$*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || die "needs root to make and enter a root: sudo sh $0"
for p in chroot unshare flock; do
    command -v "$p" >/dev/null 2>&1 || die "no $p program on this machine"
done
REPO=$(cd "$(dirname "$0")/.." && pwd -P)

# Everything from here on runs in private namespaces: unshare kills its
# child when it dies, the kernel kills a PID namespace's processes when its
# first one dies, and mounts go with the last process that sees them.
# unshare waits out INT and TERM, which the script inside cleans up on; it
# ignores HUP too, so that a closed terminal lets the inside clean up.
if [ -z "${FRESH_NAMESPACES:-}" ]; then
    trap '' HUP
    # shellcheck disable=SC2093
    FRESH_NAMESPACES=1 exec unshare --mount --pid --fork --kill-child --mount-proc \
        --propagation private env --default-signal=HUP sh "$REPO/scripts/fresh-machine.sh" "$@"
    die "cannot enter private mount and PID namespaces (unshare)"
fi

COMMIT=$(git -C "$REPO" rev-parse --verify HEAD) || die "$REPO is not a git checkout"
CACHE=${FRESH_CACHE:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/hwtest-fresh-root}
mkdir -p "$CACHE/logs" || die "cannot make the cache folder $CACHE"
CACHE=$(cd "$CACHE" && pwd -P)
case "$CACHE/" in "$REPO"/*) die "the cache folder $CACHE must be outside the repository" ;; esac
CPUS=${FRESH_CPUS:-4}
# Seconds each command may take; within CI's 90 minutes together.
RUN_LIMIT=900
TEST_LIMIT=${FRESH_TIMEOUT:-2700}

# One run at a time: the cache's tarball and work folder are shared.
exec 9>>"$CACHE/lock" || die "cannot open the lock $CACHE/lock"
if ! flock -n 9; then
    say "another run is using $CACHE; waiting for it to end"
    flock 9 || die "cannot lock $CACHE/lock"
fi
LOGS=$(mktemp -d "$CACHE/logs/$(date -u +%Y%m%d-%H%M%S).XXXX") || die "cannot make a log folder"
ln -sfn "$(basename "$LOGS")" "$CACHE/logs/last"
# shellcheck disable=SC2012
ls -1d "$CACHE"/logs/[0-9]*.* 2>/dev/null | sort -r | tail -n +11 | while read -r old; do
    rm -rf "$old"
done

# shellcheck disable=SC1091
. /etc/os-release
CODENAME=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}

# This machine's Debian sources for its own release, one line per suite
# ("deb [signed-by=...] URI SUITE COMPONENTS..."), from both the one-line
# and the deb822 formats. Sources for other suites (third-party
# repositories) are left out: their keys are not in a fresh root.
sources() {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && sed -e 's/#.*//' "$f"
    done | awk -v rel="$CODENAME" '
        $1 != "deb" { next }
        {
            opts = ""; i = 2
            if ($2 ~ /^\[/) { while ($i !~ /\]$/) opts = opts " " $(i++); opts = opts " " $(i++) }
            if ($(i + 1) != rel && index($(i + 1), rel "-") != 1) next
            line = "deb" opts
            for (; i <= NF; i++) line = line " " $i
            print line
        }'
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && { sed -e '/^#/d' "$f"; echo; }
    done | awk -v rel="$CODENAME" '
        function flush(   n, s, i, m, u, j, key) {
            if (types ~ /(^| )deb( |$)/ && enabled != "no") {
                key = signed ~ /^\// ? " [signed-by=" signed "]" : ""
                n = split(suites, s, " ")
                m = split(uris, u, " ")
                for (i = 1; i <= n; i++) {
                    if (s[i] != rel && index(s[i], rel "-") != 1) continue
                    for (j = 1; j <= m; j++) print "deb" key " " u[j] " " s[i] " " comps
                }
            }
            types = uris = suites = comps = signed = enabled = ""
        }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ { next } # continuation lines (an inline key)
        {
            field = tolower($1); sub(/:$/, "", field)
            value = $0; sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
            if (field == "types") types = value
            else if (field == "uris") uris = value
            else if (field == "suites") suites = value
            else if (field == "components") comps = value
            else if (field == "signed-by") signed = value
            else if (field == "enabled") enabled = tolower(value)
        }
        END { flush() }'
}

SOURCES=$(sources)
[ -n "$SOURCES" ] || die "no apt source for $CODENAME in /etc/apt/sources.list or /etc/apt/sources.list.d"
# How this machine reaches its package hosts (proxies, retries, timeouts):
# apt's Acquire:: settings, less the lists of what to fetch, which belong to
# the packages installed here (appstream, say) and not to a fresh root.
ACQUIRE=$(apt-config dump | grep '^Acquire::' |
    grep -v -e '^Acquire::IndexTargets' -e '^Acquire::CompressionTypes' \
        -e '^Acquire::Changelogs' -e '^Acquire::cdrom')

# The pristine root: made again when older than a day or when this
# machine's sources have changed since.
TARBALL=$CACHE/$CODENAME.tar
NEW=$CACHE/$CODENAME.new.tar
if [ -f "$TARBALL" ] && [ -n "$(find "$TARBALL" -mmin -1440)" ] &&
    [ "$(cat "$CACHE/$CODENAME.sources" 2>/dev/null)" = "$SOURCES" ]; then
    say "reusing the root made $(date -r "$TARBALL" '+%F %T'): $TARBALL"
else
    if ! command -v mmdebstrap >/dev/null 2>&1; then
        say "installing mmdebstrap"
        export DEBIAN_FRONTEND=noninteractive
        apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null 2>&1 ||
            { apt-get update -qq && apt-get install -y -qq --no-install-recommends mmdebstrap; } ||
            die "cannot install mmdebstrap"
    fi
    say "making a minimal $CODENAME root from:"
    echo "$SOURCES" | sed 's/^/    /'
    printf '%s\n' "$ACQUIRE" >"$CACHE/acquire.conf"
    # A stock image has merged /usr and neither usrmerge nor a full perl.
    rm -rf --one-file-system "$CACHE/tmp" && mkdir "$CACHE/tmp" || die "cannot empty $CACHE/tmp"
    echo "$SOURCES" | TMPDIR=$CACHE/tmp mmdebstrap --quiet --variant=apt --format=tar \
        --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr --aptopt="$CACHE/acquire.conf" \
        "$CODENAME" "$NEW" - >"$LOGS/mmdebstrap.log" 2>&1 ||
        {
            tail -n 40 "$LOGS/mmdebstrap.log"
            rm -f "$NEW"
            die "making the root failed (log: $LOGS/mmdebstrap.log)"
        }
    mv "$NEW" "$TARBALL" && echo "$SOURCES" >"$CACHE/$CODENAME.sources"
fi

# What a run killed part-way left; under the lock no run is using it, and
# its mounts died with it, so nothing here reaches into a mounted tree.
WORK=$CACHE/work
ROOT=$WORK/root
[ -z "$(awk -v d="$WORK" '$5 == d || index($5, d "/") == 1' /proc/self/mountinfo)" ] ||
    die "something is mounted under $WORK; not deleting it"
rm -rf --one-file-system "$WORK" "$CACHE/tmp" || die "cannot delete the last run's $WORK"

cleanup() {
    rc=$?
    trap - EXIT INT TERM HUP
    if [ -n "${child:-}" ]; then
        kill "$child" 2>/dev/null
        wait "$child"
    fi
    rm -rf --one-file-system "$WORK" || say "cannot delete $WORK"
    exit "$rc"
}
trap cleanup EXIT
trap 'say "interrupted; cleaning up"; exit 130' INT
trap 'say "stopped; cleaning up"; exit 143' TERM
trap 'say "hung up; cleaning up"; exit 129' HUP

mkdir -p "$ROOT" && tar -xf "$TARBALL" -C "$ROOT" || die "cannot unpack $TARBALL"
cp -L /etc/hosts /etc/resolv.conf "$ROOT/etc/" || die "cannot copy the name resolution files"
printf '%s\n' "$ACQUIRE" >"$ROOT/etc/apt/apt.conf.d/90host-acquire"

git clone --quiet --no-hardlinks --no-checkout "$REPO" "$ROOT/root/hwtest" &&
    git -C "$ROOT/root/hwtest" checkout --quiet --detach "$COMMIT" ||
    die "cannot clone $COMMIT"
[ -z "$(git -C "$REPO" status --porcelain --untracked-files=no)" ] ||
    say "note: uncommitted changes are not part of the check"
say "checking $(git -C "$REPO" log -1 --format='%h %s' "$COMMIT")"
say "the root is $ROOT; logs are in $LOGS"

# Run by each command as the first process of its own PID namespace, in a
# mount namespace of its own: the root's /dev, /proc and /sys. A browser
# in the root needs /dev/shm and /proc; nothing in it may write to /sys.
ENTER=$WORK/enter.sh
printf '%s\n' '
set -e
root=$1
shift
mount -t tmpfs -o mode=0755,nosuid,size=1m tmpfs "$root/dev"
cd "$root/dev"
mknod -m 0666 null c 1 3
mknod -m 0666 zero c 1 5
mknod -m 0666 full c 1 7
mknod -m 0666 random c 1 8
mknod -m 0666 urandom c 1 9
mknod -m 0666 tty c 5 0
mkdir pts shm
ln -s pts/ptmx ptmx
ln -s /proc/self/fd fd
ln -s /proc/self/fd/0 stdin
ln -s /proc/self/fd/1 stdout
ln -s /proc/self/fd/2 stderr
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5,nosuid,noexec devpts pts
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs shm
mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
cd /
chroot "$root" "$@"
' >"$ENTER" || die "cannot write $ENTER"

CPU_LIST=""
n=$(nproc)
[ "$n" -gt "$CPUS" ] && CPU_LIST="0-$((CPUS - 1))"

failed=""
inside() { # name seconds command
    log=$LOGS/$1.log
    start=$(date +%s)
    # shellcheck disable=SC2086
    ${CPU_LIST:+taskset -c $CPU_LIST} timeout -k 10 "$2" \
        unshare --mount --pid --fork --kill-child --propagation private \
        env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        sh "$ENTER" "$ROOT" sh -c "cd /root/hwtest && $3" </dev/null >"$log" 2>&1 &
    # Waiting in the background lets a signal to this script end it at once.
    child=$!
    wait "$child"
    status=$?
    child=""
    took=$(($(date +%s) - start))
    # timeout's own status when the command ran out of time
    [ "$status" -ne 124 ] || say "$3: still running after $2 s; stopped"
    if [ "$status" -eq 0 ]; then
        say "$3: passed in ${took}s (log: $log)"
        return 0
    fi
    say "$3: FAILED with status $status after ${took}s (log: $log); its last lines:"
    tail -n 40 "$log" | sed 's/^/    | /'
    failed="$failed $1"
    return 1
}

if inside run "$RUN_LIMIT" "sh scripts/run.sh"; then
    shot=$ROOT/root/hwtest/build/screenshot.png
    if [ -s "$shot" ]; then
        cp "$shot" "$LOGS/screenshot.png"
        say "the run's screenshot: $LOGS/screenshot.png"
    else
        say "sh scripts/run.sh: FAILED: it saved no screenshot"
        failed="$failed run"
    fi
fi
inside test "$TEST_LIMIT" "sh scripts/test.sh"
# Every package the tests need is installed in the root by now, so a test
# that ctest skipped there fails the check, whatever the test command said.
skipped=$(sed -n 's/.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped.*/\1/p' "$LOGS/test.log" | sort -u)
if [ -n "$skipped" ]; then
    say "sh scripts/test.sh: FAILED: these tests were skipped: $(echo "$skipped" | tr '\n' ' ')"
    failed="$failed skipped"
fi

[ -z "$failed" ] || die "failed in a clean root:$failed"
say "both README commands pass in a clean $CODENAME root"
