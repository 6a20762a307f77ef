#!/usr/bin/env bash
# The console's free-space run end to end on a loop-mounted ext4 image, the
# same for the native program and for the .exe under Wine (where the volume
# is reached through the Z: drive): the content of a file removed with rm is
# gone from the raw image but for what the file system keeps for its own
# records, a kept file is unchanged, no fill file or folder is left, and an
# empty folder of named fill files left by a killed run goes with the next one.
set -euo pipefail

name=free_space
exe=${QUELM_EXE:?}
run=${QUELM_RUN:-}
if [[ -n $run ]]; then exe=${exe%.exe}.exe; fi
export QUELM_LANG=en
if [[ $(id -u) != 0 ]]; then
  echo "$name: needs root to mount an image; skipped"
  exit 0
fi

work=$(mktemp -d)
mnt=$work/mnt
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT
out=
fail() {
  echo "$name: $*" >&2
  if [[ -n $out ]]; then echo "$name: the program wrote: $out" >&2; fi
  exit 1
}

mkdir "$mnt"
truncate -s 64M "$work/disk.img"
mkfs.ext4 -q -F "$work/disk.img"
mount -o loop "$work/disk.img" "$mnt"
python3 -c "import sys; sys.stdout.write(''.join('qlgone-%06d-zq|' % i for i in range(300000)))" >"$mnt/gone.bin"
python3 -c "import sys; sys.stdout.write(''.join('qlkept-%06d-zq|' % i for i in range(20000)))" >"$mnt/kept.bin"
kept_sum=$(sha256sum <"$mnt/kept.bin")
sync
rm "$mnt/gone.bin"
# What a run ended by a kill leaves where named fill files are made (Windows; natively ext4 takes nameless ones).
if [[ -n $run ]]; then mkdir "$mnt/.quelm-fill-0123456789abcdef"; fi
sync

target=$mnt
if [[ -n $run ]]; then target="Z:${mnt//\//\\}"; fi
# The answer ends with a carriage return: Wine's console takes it as Enter, a terminal turns it into a newline.
# The answer goes in once the prompt is out, and the input stays open until the program has ended.
mkfifo "$work/input"
(for _ in $(seq 600); do
   grep -q "to overwrite the free space" "$work/typescript" 2>/dev/null && break
   sleep 0.1
 done
 printf 'yes\r'
 exec sleep 100) >"$work/input" &
typist=$!
timeout 120 script -qfec "$run $(printf %q "$exe") --free-space $(printf %q "$target")" "$work/typescript" \
  <"$work/input" >/dev/null || true
out=$(sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' "$work/typescript")
kill "$typist" 2>/dev/null || true
grep -q "Free space overwritten on " <<<"$out" || fail "no report of a finished fill"
[[ $(ls -A "$mnt" | tr '\n' ' ') == "kept.bin lost+found " ]] || fail "left on the volume: $(ls -A "$mnt")"
[[ $(sha256sum <"$mnt/kept.bin") == "$kept_sum" ]] || fail "the kept file changed"
dev=$(basename "$(findmnt -no SOURCE "$mnt")")
block=$(stat -f -c %S "$mnt")
kept_bytes=$(( $(cat "/sys/fs/ext4/$dev/reserved_clusters" 2>/dev/null || echo 0) * block ))
umount "$mnt"

# Blocks that still hold a marker of the removed file: no more than ext4 keeps back.
left=$({ grep -abo 'qlgone-' "$work/disk.img" || true; } | awk -F: -v b="$block" '{print int($1 / b)}' | sort -u | wc -l)
(( left * block <= kept_bytes )) || fail "$left blocks of the removed file left, beyond the $kept_bytes bytes ext4 keeps"
kept_left=$(grep -ao 'qlkept-[0-9]*-zq' "$work/disk.img" | sort -u | wc -l)
(( kept_left == 20000 )) || fail "the kept file lost markers: $kept_left of 20000"
echo "$name: ok ($left blocks of the removed file left, within the $kept_bytes bytes ext4 keeps)"
