#!/bin/bash
# Planning a tree of 100,000 files in 1,000 folders, side by side with
# `find -printf '%D %i %n %s\n'` (which also lstats every item), and the
# memory the plan takes per entry; then a trash of 10,000 items planned as
# --trash plans it, against the same items and records given by path.
#
#   bench/plan_bench.sh BUILD_DIR [TREE_PARENT]
#
# BUILD_DIR is a Linux build with -DQUELM_BUILD_BENCH=ON (bench/plan_bench and
# quelm in it). The tree is made once in TREE_PARENT (default: a new folder in
# /tmp, removed at the end).
set -euo pipefail

build=${1:?usage: plan_bench.sh BUILD_DIR [TREE_PARENT]}
bench=$build/bench/plan_bench
[ -x "$bench" ] || bench=$build/plan_bench
quelm=$build/quelm
[ -x "$bench" ] || { echo "no plan_bench in $build" >&2; exit 2; }

if [ $# -ge 2 ]; then
  parent=$2
  cleanup=false
else
  parent=$(mktemp -d /tmp/quelm-plan-bench.XXXXXX)
  cleanup=true
fi
tree=$parent/tree
trap '$cleanup && rm -rf "$parent"' EXIT

if [ ! -d "$tree" ]; then
  echo "making $tree (1,000 folders of 100 files)"
  mkdir -p "$tree"
  for d in $(seq -w 0 999); do
    mkdir "$tree/d$d"
    (cd "$tree/d$d" && touch $(seq -f 'f%02g' 0 99))
  done
fi
"$bench" --once "$tree"

commands=("find '$tree' -printf '%D %i %n %s\n' >/dev/null" "'$bench' --once '$tree' >/dev/null")
names=(find plan_bench)
# The whole program too, once its dry run exists.
if [ -x "$quelm" ] && "$quelm" --dry-run "$tree" >/dev/null 2>&1; then
  commands+=("'$quelm' --dry-run '$tree' >/dev/null")
  names+=("quelm --dry-run")
  # The plan as JSON Lines, with its digest, against the human listing.
  commands+=("'$quelm' --dry-run --json '$tree' >/dev/null")
  names+=("quelm --dry-run --json")
fi
args=()
for i in "${!commands[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
hyperfine --warmup 3 --runs 15 --export-json "$parent/hyperfine.json" "${args[@]}"

python3 - "$parent/hyperfine.json" <<'PY'
import json, sys
# Wall time, and CPU time (user + system), which a busy machine disturbs less.
r = {x["command"]: (x["mean"], x["user"] + x["system"]) for x in json.load(open(sys.argv[1]))["results"]}
base_wall, base_cpu = r.pop("find")
for name, (wall, cpu) in r.items():
    print(f"{name}: wall {wall*1000:.0f} ms = {wall/base_wall:.2f} x find ({base_wall*1000:.0f} ms); "
          f"cpu {cpu*1000:.0f} ms = {cpu/base_cpu:.2f} x find ({base_cpu*1000:.0f} ms)")
if "quelm --dry-run --json" in r and "quelm --dry-run" in r:
    (jw, jc), (hw, hc) = r["quelm --dry-run --json"], r["quelm --dry-run"]
    print(f"quelm --dry-run --json: wall {jw/hw:.2f} x, cpu {jc/hc:.2f} x quelm --dry-run")
PY

# Peak memory: the whole process on the tree against the same process on an empty folder.
mkdir -p "$parent/empty"
peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }
full_kb=$(peak "$bench" --once "$tree")
empty_kb=$(peak "$bench" --once "$parent/empty")
entries=$("$bench" --once "$tree" | awk '/^entries/ {print $2}')
text=$("$bench" --once "$tree" | sed -n 's/.*path text \([0-9.]*\).*/\1/p')
python3 - "$full_kb" "$empty_kb" "$entries" "$text" <<'PY'
import sys
full, empty, n, text = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
per = (full - empty) * 1024 / n
print(f"peak RSS {full} KiB (empty folder {empty} KiB): {per:.0f} bytes/entry, "
      f"{per - text:.0f} beyond the path text ({text:.0f})")
PY

# A trash of 10,000 items (files, each with its .trashinfo): --trash lists
# and reads the records on top of planning; the target is 1.3 x.
trash=$parent/Trash
if [ ! -d "$trash" ]; then
  echo "making $trash (10,000 items with their records)"
  mkdir -p "$trash/files" "$trash/info"
  (cd "$trash/files" && seq -f 'item%05g.txt' 0 9999 | xargs touch)
  (cd "$trash/info" && for i in $(seq -f '%05g' 0 9999); do
    printf '[Trash Info]\nPath=/home/me/Documents/item%s.txt\nDeletionDate=2026-12-01T10:11:12\n' "$i" \
      >"item$i.txt.trashinfo"
  done)
fi
"$bench" --trash "$trash"
hyperfine --warmup 3 --runs 15 --export-json "$parent/trash.json" \
  -n "given by path" "'$bench' --paths '$trash' >/dev/null" -n "trash" "'$bench' --trash '$trash' >/dev/null"
python3 - "$parent/trash.json" <<'PY'
import json, sys
r = {x["command"]: (x["mean"], x["user"] + x["system"]) for x in json.load(open(sys.argv[1]))["results"]}
(pw, pc), (tw, tc) = r["given by path"], r["trash"]
print(f"--trash: wall {tw*1000:.0f} ms = {tw/pw:.2f} x given by path ({pw*1000:.0f} ms); "
      f"cpu {tc*1000:.0f} ms = {tc/pc:.2f} x ({pc*1000:.0f} ms); target 1.30 x")
PY
