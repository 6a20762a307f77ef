#!/usr/bin/env bash
# The window as a user meets it, under the display the suite runs on (Xvfb):
# natively, and the .exe through QUELM_RUN (Wine).
#
# - 20 deletions, with slow clicks and quick ones (press and release at once),
#   and no input afterwards: the result view must be on screen within 1 s of
#   the file's removal every time.
# - The window draws itself once shown, with no input (Wine maps it after its
#   first frames).
# - A tap on "Show all" and no input afterwards: the screen must equal the
#   screen after a later nudge of the pointer.
#
# Pixels tell the screens apart: the delete button is red (208, 48, 48), the
# progress bar ImGui's (230, 179, 0); the result view has neither.
set -euo pipefail

# shellcheck source=tests/gui/window_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/window_lib.sh"

# Waits, without input, until the window shows the delete button (the first
# frames under Wine take a while); its centre on stdout.
wait_review() { wait_colour review "208 48 48"; }

is_result() {
  shot "$work/now.png" || return 1
  ! find_colour "$work/now.png" "208 48 48" >/dev/null && ! find_colour "$work/now.png" "230 179 0" >/dev/null
}

deletions=0
for i in $(seq 1 20); do
  victim="$work/victim-$i.txt"
  head -c $((i * 70000)) /dev/zero >"$victim"
  start_app "$victim"
  read -r x y < <(wait_review)
  xdotool mousemove --window "$window" "$x" "$y"
  sleep 0.3
  if ((i % 2)); then
    xdotool mousedown 1 sleep 0.25 mouseup 1   # a slow click
  else
    xdotool click 1                            # a tap: press and release at once
  fi
  for _ in $(seq 1 200); do
    [[ -e $victim ]] || break
    sleep 0.05
  done
  [[ -e $victim ]] && fail "run $i: the file was not deleted"
  gone=$(date +%s%N)
  shown=
  while (($(date +%s%N) - gone < 1000000000)); do
    if is_result; then shown=1; break; fi
  done
  [[ -n $shown ]] || { cp "$work/now.png" "/tmp/window_test-run-$i.png" 2>/dev/null || true
    fail "run $i ($( ((i % 2)) && echo slow || echo quick) click): no result view 1 s after the deletion (screen kept in /tmp/window_test-run-$i.png)"; }
  deletions=$((deletions + 1))
  stop_app
done
echo "window_test: $deletions deletions, each result on screen within 1 s"

# "Show all": the header is the only thing in ImGui's header blue over the dark
# background; a tap on it opens the list of entries.
mkdir -p "$work/two"
echo a >"$work/two/a.txt"
echo b >"$work/two/b.txt"
start_app "$work/two/a.txt" "$work/two/b.txt"
wait_review >/dev/null
header=$(find_colour "$work/review.png" "30 56 87") || fail "no \"Show all\" header found"
read -r hx hy <<<"$header"
xdotool mousemove --window "$window" "$hx" "$hy"
sleep 0.5
xdotool click 1
sleep 1
shot "$work/after-tap.png"
xdotool mousemove_relative 1 0 sleep 0.3 mousemove_relative -- -1 0
sleep 1
shot "$work/after-nudge.png"
diff=$(compare -metric AE "$work/after-tap.png" "$work/after-nudge.png" null: 2>&1 || true)
if [[ $diff != 0 ]]; then
  cp "$work/after-tap.png" /tmp/window_test-after-tap.png
  cp "$work/after-nudge.png" /tmp/window_test-after-nudge.png
  fail "after the tap on \"Show all\" the screen was stale: $diff pixels changed on a nudge (see /tmp/window_test-after-*.png)"
fi
cmp -s "$work/review.png" "$work/after-tap.png" && fail "the tap on \"Show all\" changed nothing"
stop_app
echo "window_test: \"Show all\" drawn without further input"
