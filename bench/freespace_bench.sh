#!/bin/sh
# The free-space fill against its peers, on one fresh loop-mounted volume, in
# one run. Usage (root): bench/freespace_bench.sh BUILD_DIR [WORK_DIR]
# BUILD_DIR is a native build tree (cmake --preset linux) with quelm built;
# WORK_DIR (default BUILD_DIR/freespace-bench) holds the image and must lie on
# the disk to measure. SIZE (default 4G) sizes the volume, FS (default ext4)
# picks its file system, RUNS=n repeats each tool (median of n, default 1).
# Compares quelm --free-space with `dd if=/dev/zero bs=1M conv=fsync` to a
# full volume plus `rm`, and with `sfill -l -l` (Debian's secure-delete)
# where it is installed.
set -eu
build=$(cd "$1" && pwd)
work=${2:-$build/freespace-bench}
size=${SIZE:-4G}
fs=${FS:-ext4}
runs=${RUNS:-1}
quelm="$build/quelm"
[ "$(id -u)" = 0 ] || { echo "needs root to mount the volume" >&2; exit 1; }
mkdir -p "$work"
mnt="$work/mnt"
mkdir -p "$mnt"
image="$work/volume.img"
cleanup() {
    mountpoint -q "$mnt" && umount "$mnt"
    rm -f "$image" "$work/input"
}
trap cleanup EXIT INT TERM

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
ratio() { echo "scale=3; $1 / $2" | bc; }
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

rm -f "$image"
truncate -s "$size" "$image"
case $fs in
    xfs) mkfs.xfs -q -f "$image" ;;
    ext4) mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$image" ;;
    *) mkfs."$fs" -q -F "$image" ;;
esac
mount -o loop "$image" "$mnt"
echo "== $size $fs volume on $(df --output=source "$work" | tail -1), $(df -h --output=avail "$mnt" | tail -1 | tr -d ' ') free"

# One untimed fill first: the image's blocks exist on the disk below for every tool alike.
dd if=/dev/zero of="$mnt/warm.fill" bs=1M conv=fsync status=none 2>/dev/null || true
rm -f "$mnt/warm.fill"

# Each tool alone on the volume, its caches dropped first, alternating per run.
fresh() { sync; echo 3 > /proc/sys/vm/drop_caches; }
: > "$work/dd.t"; : > "$work/quelm.t"; : > "$work/sfill.t"
i=0
while [ "$i" -lt "$runs" ]; do
    fresh
    t0=$(now)
    dd if=/dev/zero of="$mnt/zero.fill" bs=1M conv=fsync status=none 2>/dev/null || true
    rm -f "$mnt/zero.fill"
    t1=$(now)
    elapsed "$t0" "$t1" >> "$work/dd.t"

    fresh
    # The confirmation is typed at once; the terminal holds it until the prompt reads it.
    rm -f "$work/input"; mkfifo "$work/input"
    (printf 'yes\n'; exec sleep 3600) > "$work/input" &
    typist=$!
    t0=$(now)
    QUELM_LANG=en script -qec "$quelm --free-space $mnt" /dev/null < "$work/input" > "$work/quelm.out"
    t1=$(now)
    kill "$typist" 2>/dev/null || true
    grep -q "Free space overwritten on" "$work/quelm.out" || { cat "$work/quelm.out"; exit 1; }
    elapsed "$t0" "$t1" >> "$work/quelm.t"

    if command -v sfill > /dev/null; then
        fresh
        t0=$(now); sfill -l -l "$mnt" > /dev/null 2>&1 || true; t1=$(now)
        elapsed "$t0" "$t1" >> "$work/sfill.t"
    fi
    i=$((i + 1))
done

dd_t=$(median < "$work/dd.t")
quelm_t=$(median < "$work/quelm.t")
echo "dd if=/dev/zero bs=1M conv=fsync to full, then rm: ${dd_t} s"
echo "quelm --free-space (keystream, every block, flushed and freed): ${quelm_t} s"
echo "ratio quelm / dd+rm: $(ratio "$quelm_t" "$dd_t")x"
if [ -s "$work/sfill.t" ]; then
    sfill_t=$(median < "$work/sfill.t")
    echo "sfill -l -l: ${sfill_t} s"
    echo "ratio quelm / sfill: $(ratio "$quelm_t" "$sfill_t")x"
else
    echo "sfill (secure-delete) not installed: not compared"
fi
tr '\r' '\n' < "$work/quelm.out" | sed -n 's/.*\(Free space overwritten.*\)/\1/p'
