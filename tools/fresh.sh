#!/usr/bin/env bash
# A rehearsal of a newcomer's machine: the README's two commands in freshly bootstrapped
# Debian 12 roots, on a clean clone of the committed main.
#   tools/fresh.sh            (./run fresh)
# Root A runs ./run demo, ./run test, ./run demo; root B runs ./run test first. Each root
# starts from a minimal Debian 12 (debootstrap --variant=minbase) with nothing else
# installed, and the two run side by side. Printed: each command's result and time, and any
# package apt removed on the way; the exit status is non-zero if anything failed.
#
# Kept between runs in ~/.cache/spritesurface-fresh/ (SS_FRESH_DIR), outside the tree that
# greps and builds walk: the bootstrapped base and apt's downloaded packages, so that a
# rerun needs no download. Each run copies the base anew. The roots' mounts (/proc, /sys,
# /dev, /dev/pts, /dev/shm) are undone on every exit: success, failure, Ctrl-C, SIGTERM.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
FRESH=${SS_FRESH_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/spritesurface-fresh}
MIRROR=${SS_FRESH_MIRROR:-http://deb.debian.org/debian}
BASE=$FRESH/base
ARCHIVES=$FRESH/apt-archives
mkdir -p "$FRESH" "$ARCHIVES/partial" "$FRESH/debootstrap-cache"

if [ "$(id -u)" -ne 0 ]; then
    echo "fresh: needs root (debootstrap, chroot and mounts); run it as root or through sudo"
    exit 2
fi

MOUNTED=()  # every mount point made, in order
unmount_all() {
    local i m
    for ((i = ${#MOUNTED[@]} - 1; i >= 0; i--)); do
        m=${MOUNTED[$i]}
        mountpoint -q "$m" 2>/dev/null || continue
        umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || echo "fresh: could not unmount $m"
    done
    MOUNTED=()
}
kill_root_processes() {  # root: ends every process whose root is that folder
    local r=$1 p link
    for p in /proc/[0-9]*; do
        link=$(readlink "$p/root" 2>/dev/null) || continue
        [ "$link" = "$r" ] && kill -9 "${p#/proc/}" 2>/dev/null || true
    done
}
ROOTS=()
cleanup() {
    local r
    for r in "${ROOTS[@]}"; do kill_root_processes "$r"; done
    unmount_all
}
on_signal() {
    echo "fresh: interrupted; ending the roots' processes and unmounting"
    trap - INT TERM
    jobs -p | xargs -r kill 2>/dev/null || true
    wait 2>/dev/null || true
    cleanup
    exit 130
}
trap cleanup EXIT
trap on_signal INT TERM

# The base: bootstrapped once and kept (a marker says it finished).
if [ ! -f "$BASE/.fresh-complete" ]; then
    rm -rf "$BASE"
    echo "fresh: bootstrapping a minimal Debian 12 into $BASE"
    t0=$SECONDS
    debootstrap --variant=minbase --cache-dir="$FRESH/debootstrap-cache" bookworm "$BASE" "$MIRROR" \
        >"$FRESH/debootstrap.log" 2>&1 || {
        tail -20 "$FRESH/debootstrap.log"
        echo "fresh: debootstrap failed (log: $FRESH/debootstrap.log)"
        exit 1
    }
    # The suites a Debian 12 machine is set up with: the release, its updates, security.
    rm -f "$BASE/etc/apt/sources.list"
    cat >"$BASE/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $MIRROR
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: ${MIRROR%/debian}/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    apt-get -q=2 clean -o Dir="$BASE" 2>/dev/null || true
    touch "$BASE/.fresh-complete"
    echo "fresh: bootstrapped in $((SECONDS - t0)) s"
fi

# The committed main, cloned clean, and the read-only shared folder beside it as CI has it.
CLONE=$FRESH/clone
rm -rf "$CLONE"
git clone -q --no-hardlinks --branch main "$ROOT" "$CLONE"
echo "fresh: main at $(git -C "$CLONE" log -1 --format='%h %s' | cut -c1-100)"

make_root() {  # name: a fresh copy of the base with the clone in it, mounted
    local r=$FRESH/root-$1
    kill_root_processes "$r"
    rm -rf "$r"
    cp -a "$BASE" "$r"
    mkdir -p "$r/work"
    cp -a "$CLONE" "$r/work/main"
    if [ -d "$ROOT/../shared" ]; then
        cp -a "$ROOT/../shared" "$r/work/shared"
        chmod -R a-w "$r/work/shared"
    fi
    cp /etc/resolv.conf "$r/etc/resolv.conf"
    mount -t proc proc "$r/proc" && MOUNTED+=("$r/proc")
    mount -t sysfs sys "$r/sys" && MOUNTED+=("$r/sys")
    mount -t devtmpfs -o mode=0755,nosuid udev "$r/dev" && MOUNTED+=("$r/dev")
    mkdir -p "$r/dev/pts" "$r/dev/shm"
    mount -t devpts -o newinstance,mode=0620,ptmxmode=0666,gid=5 devpts "$r/dev/pts" && MOUNTED+=("$r/dev/pts")
    mount -t tmpfs -o mode=1777,nosuid,nodev shm "$r/dev/shm" && MOUNTED+=("$r/dev/shm")
    # apt's downloads of earlier runs, linked in (each root has its own folder: two apts
    # running side by side must not share one archive lock)
    find "$ARCHIVES" -maxdepth 1 -name '*.deb' -exec ln -f -t "$r/var/cache/apt/archives" {} + 2>/dev/null ||
        find "$ARCHIVES" -maxdepth 1 -name '*.deb' -exec cp -t "$r/var/cache/apt/archives" {} +
    ROOTS+=("$r")
}

# One root's commands, in order; each line of its report: "root-A: ./run demo: passed in 43 s".
run_sequence() {  # name command...
    local name=$1 r=$FRESH/root-$1 status=0 n=0 cmd t0 rc removed
    shift
    for cmd in "$@"; do
        n=$((n + 1))
        local log="$FRESH/root-$name.$n.log"
        t0=$SECONDS
        rc=0
        chroot "$r" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            /bin/bash -c "cd /work/main && ./run $cmd" </dev/null >"$log" 2>&1 || rc=$?
        removed=$(grep -h '^Remove:' "$r/var/log/apt/history.log" 2>/dev/null | tr '\n' ' ' || true)
        if [ $rc -eq 0 ]; then
            echo "root-$name: ./run $cmd: passed in $((SECONDS - t0)) s (log: $log)"
        else
            echo "root-$name: ./run $cmd: FAILED (exit $rc) after $((SECONDS - t0)) s (log: $log); its last lines:"
            tail -25 "$log" | sed 's/^/    /'
            status=1
        fi
        if [ -n "$removed" ]; then
            echo "root-$name: apt removed packages: $removed"
            status=1
        fi
        [ $rc -eq 0 ] || break
    done
    return $status
}

make_root A
make_root B
echo "fresh: root A runs ./run demo, ./run test, ./run demo; root B runs ./run test (side by side)"
T0=$SECONDS
run_sequence A demo test demo >"$FRESH/A.report" 2>&1 &
pa=$!
run_sequence B test >"$FRESH/B.report" 2>&1 &
pb=$!
sa=0 sb=0
wait $pa || sa=$?
wait $pb || sb=$?
cat "$FRESH/A.report" "$FRESH/B.report"
for r in "${ROOTS[@]}"; do
    find "$r/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -n -t "$ARCHIVES" {} + 2>/dev/null || true
done
if [ $sa -eq 0 ] && [ $sb -eq 0 ]; then
    echo "fresh: every command passed in both roots, nothing removed by apt ($((SECONDS - T0)) s)"
    exit 0
fi
echo "fresh: FAILED ($((SECONDS - T0)) s)"
exit 1
