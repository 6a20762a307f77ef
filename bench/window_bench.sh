#!/bin/bash
# The window's own cost, measured from outside as CPU time of its process:
#
#   1. the review of a plan of COUNT files (default 20,000) with "Show all"
#      open: CPU per pointer move over the list;
#   2. idle with the pointer resting inside the window: CPU over 10 s;
#   3. the deletion of those files: CPU of the window's threads (main thread
#      and renderer) against the deleting thread's.
#
#   bench/window_bench.sh BUILD_DIR [COUNT]
#   QUELM_RUN="cmake/wine-run build/windows/wineprefix" bench/window_bench.sh build/windows [COUNT]
#                                                            (quelmw.exe under Wine)
#
# Runs under Xvfb (started here when DISPLAY is unset). The deleting thread
# ends with the run, so its time is the process's minus that of the threads
# still alive afterwards; under Wine the process also holds Wine's own
# threads, counted as the window's.
set -euo pipefail

build=${1:?usage: window_bench.sh BUILD_DIR [COUNT]}
count=${2:-20000}
if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi
run=${QUELM_RUN:-}
exe=$build/quelmw
[[ -n $run ]] && exe=$build/quelmw.exe
[[ -e $exe ]] || { echo "no $exe" >&2; exit 2; }
export QUELM_LANG=en

work=$(mktemp -d /tmp/quelm-window-bench.XXXXXX)
mkdir "$work/tmp"
export TMPDIR=$work/tmp
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

tree=$work/tree
mkdir -p "$tree"
echo "making $count files of 1 byte in $tree"
(cd "$tree" && seq -f 'file-%06g.txt' 1 "$count" | xargs -n 1000 sh -c 'for f; do printf x >"$f"; done' _)

arg=$tree
[[ -n $run ]] && arg="Z:${tree//\//\\}"
xdotool mousemove 0 0
# shellcheck disable=SC2086
$run "$exe" --gui "$arg" >"$work/app.log" 2>&1 &
launcher=$!
window=
for _ in $(seq 1 480); do
  window=$(xdotool search --onlyvisible --name '^quelm .*secure delete$' 2>/dev/null | head -n1 || true)
  [[ -n $window ]] && break
  sleep 0.25
done
[[ -n $window ]] || { echo "no window appeared: $(cat "$work/app.log")" >&2; exit 1; }
# The window's process (under Wine a process of Wine's own, not the launcher).
pid=$(xdotool getwindowpid "$window" 2>/dev/null || echo "$launcher")
hz=$(getconf CLK_TCK)

# CPU ticks (user + system) of the whole process, or of the threads alive now.
process_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
thread_ticks() { cat /proc/"$pid"/task/*/stat 2>/dev/null | awk '{s += $14 + $15} END {print s}'; }
ms() { echo $(( $1 * 1000 / hz )); }

# Wine's first frames (shader compilation) take a while.
sleep ${SETTLE_S:-3}
eval "$(xdotool getwindowgeometry --shell "$window")"
# "Show all" from the keyboard: Tab reaches it first, Enter opens it. Keys go
# to the focused window (Wine ignores keys sent to a window by id).
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key Tab sleep 0.3 key Return
sleep ${SETTLE_S:-3}

# 1. Pointer moves over the open list: back and forth between two points.
moves=200
x1=$((X + WIDTH / 3)); x2=$((X + WIDTH / 2)); y=$((Y + HEIGHT / 2))
xdotool mousemove "$x1" "$y"
sleep 1
before=$(process_ticks)
for i in $(seq 1 $((moves / 2))); do
  xdotool mousemove "$x2" "$y" sleep 0.02 mousemove "$x1" "$y" sleep 0.02
done
sleep 1
after=$(process_ticks)
echo "pointer moves over the open list of $((count + 1)) entries: $(ms $((after - before))) ms CPU for $moves moves" \
  "= $(awk -v t=$((after - before)) -v n=$moves -v hz="$hz" 'BEGIN {printf "%.2f", t * 1000 / hz / n}') ms per move"

# 2. Idle, the pointer resting inside.
before=$(process_ticks)
sleep 10
after=$(process_ticks)
echo "idle 10 s with the pointer inside: $(ms $((after - before))) ms CPU"

# 3. The deletion: Tab on to "Delete permanently" (Cancel first), Enter.
xdotool mousemove "$((X + 1))" "$((Y + HEIGHT - 2))"
process0=$(process_ticks)
threads0=$(thread_ticks)
start=$(date +%s.%N)
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key Tab sleep 0.2 key Tab sleep 0.2 key Return
for _ in $(seq 1 7200); do
  [[ -d $tree && -n $(ls -A "$tree" 2>/dev/null | head -n1) ]] || break
  sleep 0.5
done
sleep 2
end=$(date +%s.%N)
process1=$(process_ticks)
threads1=$(thread_ticks)
left=$( (ls -A "$tree" 2>/dev/null || true) | wc -l)
total=$((process1 - process0))
window_ticks=$((threads1 - threads0))
worker=$((total - window_ticks))
echo "deletion of $count files: $(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.1f", b - a}') s, $left left;" \
  "deleting thread $(ms $worker) ms CPU, window's threads $(ms "$window_ticks") ms CPU" \
  "= $(awk -v w="$window_ticks" -v d="$worker" 'BEGIN {if (d > 0) printf "%.1f", 100 * w / d; else print "n/a"}') %"
