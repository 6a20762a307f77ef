#!/bin/sh
# Side-by-side benchmarks of the wipe engine against its peers, on this
# machine and file system, in one run. Usage: bench/wipe_bench.sh BUILD_DIR [WORK_DIR]
# BUILD_DIR is a native build tree (cmake --preset linux); the benchmark
# programs are built in it (QUELM_BUILD_BENCH). WORK_DIR (default
# BUILD_DIR/wipe-bench) must be on the file system to measure. Needs
# libsodium-dev, openssl, secure-delete (srm), bc, coreutils. RUNS=n repeats
# each comparison (median of n); BIG_MIB=n sizes the big file (default 1024);
# LOOP_EXT4=1 adds the big file on a fresh ext4 (root). Each quelm run is
# also timed with --verify (read back: at the old blocks where the device can
# be read, else the file past the cache).
set -eu
build=$(cd "$1" && pwd)
work=${2:-$build/wipe-bench}
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$work"
bin="$work/bin"
mkdir -p "$bin"

# The benchmark programs are CMake targets of the build tree; a tree
# configured without them is switched on here first.
if ! grep -q '^QUELM_BUILD_BENCH:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
    cmake -DQUELM_BUILD_BENCH=ON "$build" > /dev/null
fi
cmake --build "$build" --target keystream_bench wipe_bench protocol_floor > /dev/null
cp "$build/bench/keystream_bench" "$build/bench/wipe_bench" "$build/bench/protocol_floor" "$bin/"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
ratio() { echo "scale=3; $1 / $2" | bc; }

echo "== keystream"
"$bin/keystream_bench" | tee "$work/keystream.txt"
ours=$(sed -n 's/^QUELM_GBPS=//p' "$work/keystream.txt")
ossl=$(openssl speed -evp chacha20 -bytes 16384 -seconds 3 2>/dev/null | awk '/^ChaCha20|^chacha20/ {v=$NF} END {sub("k","",v); print v}')
# openssl reports thousands of bytes per second
ossl_gbps=$(echo "scale=3; $ossl * 1000 / 1000000000" | bc)
echo "openssl speed -evp chacha20, 16 KiB blocks: $ossl_gbps GB/s"
echo "ratio quelm / openssl: $(ratio "$ours" "$ossl_gbps")x"

# Runs alternate so that a slow moment of the disk hits every tool alike;
# each figure is the median of RUNS (default 3).
runs=${RUNS:-3}
big_mib=${BIG_MIB:-1024}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# One big file (BIG_MIB) in folder $1: dd's in-place overwrite, quelm, shred.
big_file() {
    big="$1/big.bin"
    make_big() { rm -f "$big"; head -c $((big_mib * 1048576)) /dev/zero > "$big"; sync; }
    : > "$work/dd.t"; : > "$work/free.t"; : > "$work/quelm.t"; : > "$work/shred.t"; : > "$work/verify.t"
    i=0
    while [ "$i" -lt "$runs" ]; do
        make_big
        t0=$(now); dd if=/dev/zero of="$big" bs=1M count="$big_mib" conv=notrunc,fsync status=none; t1=$(now)
        elapsed "$t0" "$t1" >> "$work/dd.t"
        # What freeing the blocks costs here: quelm must cut the file to zero, dd does not.
        t0=$(now); truncate -s 0 "$big"; sync "$big"; t1=$(now)
        elapsed "$t0" "$t1" >> "$work/free.t"
        make_big
        t0=$(now); "$bin/wipe_bench" "$big" > /dev/null; t1=$(now)
        elapsed "$t0" "$t1" >> "$work/quelm.t"
        make_big
        t0=$(now); "$bin/wipe_bench" --verify "$big" > "$work/verify.out"; t1=$(now)
        elapsed "$t0" "$t1" >> "$work/verify.t"
        make_big
        t0=$(now); shred -n 1 -u "$big"; t1=$(now)
        elapsed "$t0" "$t1" >> "$work/shred.t"
        i=$((i + 1))
    done
    dd_s=$(median < "$work/dd.t"); free_s=$(median < "$work/free.t")
    q_s=$(median < "$work/quelm.t"); sh_s=$(median < "$work/shred.t"); v_s=$(median < "$work/verify.t")
    echo "dd conv=notrunc,fsync: $dd_s s   (runs: $(tr '\n' ' ' < "$work/dd.t"))"
    echo "then truncate -s 0 + sync: $free_s s"
    echo "quelm: $q_s s   (runs: $(tr '\n' ' ' < "$work/quelm.t"))"
    echo "shred -n 1 -u: $sh_s s"
    echo "quelm --verify: $v_s s   (runs: $(tr '\n' ' ' < "$work/verify.t"); $(sed -n 's/^verified: //p' "$work/verify.out"))"
    echo "quelm --verify / quelm: $(ratio "$v_s" "$q_s")x"
    echo "quelm / dd: $(ratio "$q_s" "$dd_s")x   quelm / (dd + truncate): $(ratio "$q_s" "$(echo "$dd_s + $free_s" | bc)")x   quelm / shred: $(ratio "$q_s" "$sh_s")x"
    rm -f "$big" "$work"/*.t "$work/verify.out"
}

echo "== one $big_mib MiB file ($(findmnt -n -o FSTYPE,OPTIONS -T "$work"))"
big_file "$work"

# LOOP_EXT4=1 (root): the same on a fresh ext4 with mkfs's defaults, a file
# system whose freeing of blocks costs no discard.
if [ "${LOOP_EXT4:-0}" = 1 ]; then
    img="$work/ext4.img"; mnt="$work/ext4"
    truncate -s 3G "$img"; mkfs.ext4 -q -F "$img"; mkdir -p "$mnt"; mount -o loop "$img" "$mnt"
    echo "== one $big_mib MiB file, fresh ext4 ($(findmnt -n -o FSTYPE,OPTIONS -T "$mnt"))"
    big_file "$mnt"
    umount "$mnt"; rm -f "$img"; rmdir "$mnt"
fi

echo "== a 4 GiB sparse file holding 16 MiB of data, against a dense 16 MiB file"
sparse="$work/sparse.img"; dense="$work/dense.bin"
: > "$work/sparse.t"; : > "$work/dense.t"
i=0
while [ "$i" -lt "$runs" ]; do
    # 16 pieces of 1 MiB spread over 4 GiB.
    rm -f "$sparse"; truncate -s 4G "$sparse"
    j=0
    while [ "$j" -lt 16 ]; do
        dd if=/dev/urandom of="$sparse" bs=1M count=1 seek=$((j * 256 + 17)) conv=notrunc status=none
        j=$((j + 1))
    done
    sync
    t0=$(now); "$bin/wipe_bench" "$sparse" > /dev/null; t1=$(now)
    elapsed "$t0" "$t1" >> "$work/sparse.t"
    rm -f "$dense"; head -c 16777216 /dev/urandom > "$dense"; sync
    t0=$(now); "$bin/wipe_bench" "$dense" > /dev/null; t1=$(now)
    elapsed "$t0" "$t1" >> "$work/dense.t"
    i=$((i + 1))
done
sp_s=$(median < "$work/sparse.t"); de_s=$(median < "$work/dense.t")
echo "quelm, sparse 4 GiB / 16 MiB data: $sp_s s   (runs: $(tr '\n' ' ' < "$work/sparse.t"))"
echo "quelm, dense 16 MiB: $de_s s   (runs: $(tr '\n' ' ' < "$work/dense.t"))"
echo "sparse / dense: $(ratio "$sp_s" "$de_s")x"
rm -f "$sparse" "$dense" "$work"/*.t

echo "== 10,000 files of 4 KiB in 100 folders"
tree="$work/tree"
make_tree() {
    rm -rf "$tree"
    python3 -c '
import os, sys
tree = sys.argv[1]
data = os.urandom(4096)
for d in range(100):
    os.makedirs(f"{tree}/d{d}")
    for f in range(100):
        with open(f"{tree}/d{d}/f{f}", "wb") as out:
            out.write(data)
' "$tree"
    sync
}
# Timed runs of a command over a fresh tree, one line per run into file $1.
time_tree() {
    out=$1; shift
    make_tree
    t0=$(now); "$@" > /dev/null; t1=$(now)
    elapsed "$t0" "$t1" >> "$out"
}
shred_tree() { find "$tree" -type f -exec shred -n 1 -u {} +; rm -r "$tree"; }
: > "$work/quelm.t"; : > "$work/srm.t"; : > "$work/shred.t"; : > "$work/floor.t"; : > "$work/verify.t"
i=0
while [ "$i" -lt "$runs" ]; do
    time_tree "$work/quelm.t" "$bin/wipe_bench" "$tree"
    time_tree "$work/verify.t" "$bin/wipe_bench" --verify "$tree"
    time_tree "$work/floor.t" "$bin/protocol_floor" "$tree"
    time_tree "$work/srm.t" srm -r -l -l "$tree"
    [ "${WIPE_BENCH_SHRED_TREE:-1}" = 1 ] && time_tree "$work/shred.t" shred_tree
    i=$((i + 1))
done
qs_s=$(median < "$work/quelm.t"); srm_s=$(median < "$work/srm.t")
echo "quelm: $qs_s s   (runs: $(tr '\n' ' ' < "$work/quelm.t"))"
echo "srm -r -l -l: $srm_s s   (runs: $(tr '\n' ' ' < "$work/srm.t"))"
if [ "${WIPE_BENCH_SHRED_TREE:-1}" = 1 ]; then
    shs_s=$(median < "$work/shred.t")
    echo "shred -n1 -u: $shs_s s"
    echo "quelm / shred: $(ratio "$qs_s" "$shs_s")x"
fi
echo "quelm / srm: $(ratio "$qs_s" "$srm_s")x"
fl_s=$(median < "$work/floor.t")
echo "protocol floor (same steps, no checks): $fl_s s   (runs: $(tr '\n' ' ' < "$work/floor.t"))"
echo "quelm / floor: $(ratio "$qs_s" "$fl_s")x"
vs_s=$(median < "$work/verify.t")
echo "quelm --verify: $vs_s s   (runs: $(tr '\n' ' ' < "$work/verify.t"))"
echo "quelm --verify / quelm: $(ratio "$vs_s" "$qs_s")x"
rm -rf "$work/tree" "$work"/*.t
