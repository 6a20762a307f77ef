#!/usr/bin/env bash
# Only a deliberate press deletes, tried on the real window under the display
# the suite runs on (Xvfb): natively, and the .exe through QUELM_RUN (Wine).
#
# Each row opens a fresh review of one file, does something with keys or the
# pointer, and checks whether the file was deleted. Keys meant to arrive in
# one batch are sent while the program is stopped (SIGSTOP ... SIGCONT), as a
# stalled machine delivers them. Before its verdict each row sees its input
# arrive: the screen changes as that input, or what follows it in the same
# order, must change it. Then a signal: SIGTERM in the middle of a
# large file's overwrite must stop the run, keep the file under its name and
# report it; outside a run it ends the window.
#
# Pixels tell the screens apart: the armed delete button is red (208, 48, 48),
# the progress bar ImGui's (230, 179, 0).
set -euo pipefail

# shellcheck source=tests/gui/window_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/window_lib.sh"

red="208 48 48"      # the armed delete button
hovered="228 68 68"  # the same under the pointer
button="35 69 109"   # ImGui's button colour: Cancel

# Waits until the delete button is drawn armed; its centre on stdout.
wait_armed() { wait_colour review "$red"; }

# Whether the screenshot FILE shows the drop area: its frame is the only
# large thing in the weak text's grey.
shows_drop_area() {
  local n
  n=$(convert "$1" -fuzz 1.5% -fill magenta -opaque "rgb(128,128,128)" -fill black +opaque magenta \
    -fill white -opaque magenta -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null) || return 1
  ((n >= 1000))
}

victim=
row=
fresh() {
  row=$1
  victim="$work/victim-$1.txt"
  echo "secret $1" >"$victim"
}

# send COMMAND...: the row's input. QUELM_WITHHOLD (row names, comma-separated)
# leaves it out, to show that the row then fails: it proves its input arrived.
send() {
  [[ ,${QUELM_WITHHOLD:-}, == *,"$row",* ]] && return 0
  "$@"
}

# Waits until the review has given way to the drop area (for a row that keeps
# the file: its input, or what it sends after its input, has reached the
# window, which takes its input in the order sent, one event a frame), or the
# victim is gone; fails after a minute.
left_review() {
  local end=$((SECONDS + 60))
  while ((SECONDS < end)); do
    [[ -e $victim ]] || return 0
    shot "$work/left.png" && shows_drop_area "$work/left.png" && return 0
    sleep 0.05
  done
  cp "$work/left.png" "/tmp/$script_name-$row.png" 2>/dev/null || true
  fail "row $row: its input never arrived: still on the review (screen in /tmp/$script_name-$row.png)"
}

# Whether the victim went within a moment.
verdict() {
  for _ in $(seq 1 20); do
    [[ -e $victim ]] || { echo deleted; return; }
    sleep 0.05
  done
  echo kept
}

rows=0
check() {  # name expected
  local got
  left_review
  got=$(verdict)
  [[ $got == "$2" ]] || fail "row \"$1\": $got, expected $2"
  rows=$((rows + 1))
  stop_app
}

# Where the buttons sit: the same place for every row (one file, same layout).
fresh calibrate
start_app "$victim"
read -r del_x del_y < <(wait_armed)
read -r cancel_x cancel_y < <(find_colour "$work/review.png" "$button") || fail "no Cancel button found"
stop_app

# A click on Cancel once the pointer is seen on it (it takes the hovered
# colour): what was clicked before it has reached the window when the review goes.
click_cancel() {
  sent_and_shown "cancel-$row" xdotool mousemove --window "$window" "$cancel_x" "$cancel_y"
  xdotool click 1
}

# Keys the review ignores show nothing: Escape, sent last in the same command,
# ends the review only after them.
keys=(Left Right Up Down Home End Prior Next space Return KP_Enter Tab)
i=0
for k in "${keys[@]}"; do
  i=$((i + 1))
  fresh "key-$i"
  start_app "$victim"
  wait_armed >/dev/null
  # One key at a time, each a frame of its own.
  send xdotool key --window "$window" --delay 300 "$k" Return space Escape
  check "$k, then Enter, then Space, on an armed review" kept
done

for k in Left Right Up Down Home End Prior Next; do
  fresh "batch-$k"
  start_app "$victim"
  wait_armed >/dev/null
  send batched xdotool key --window "$window" "$k" "$k" "$k" Return space KP_Enter Escape
  check "$k x3, Enter, Space, keypad Enter in one batch" kept
done

# Tab moves the keyboard focus (Show all, Cancel, Delete); each move is seen.
# Shift-Tab and Enter then press Cancel: the review goes by the row's own input.
fresh tab-back
start_app "$victim"
wait_armed >/dev/null
for t in 1 2 3; do
  send sent_and_shown "tab-$t" xdotool key --window "$window" Tab
done
send batched xdotool key --window "$window" shift+Tab Return
check "Tab x3, then Shift-Tab and Enter in one batch" kept

fresh tab-all
start_app "$victim"
wait_armed >/dev/null
send batched xdotool key --window "$window" Tab Tab Tab shift+Tab Return
check "Tab x3, Shift-Tab, Enter, all in one batch" kept

# The pointer rows: a click on Cancel after the row's input.
early_clicks() {
  local shown_at=$1
  xdotool mousemove --window "$window" "$del_x" "$del_y"
  # Within 0.6 s of the window appearing, however slowly xdotool runs.
  while (($(date +%s%N) - shown_at < 600000000)); do
    xdotool click 1
    sleep 0.05
  done
  click_cancel
}
fresh early-click
start_app "$victim"
send early_clicks "$(date +%s%N)"
check "clicks on Delete within 1 s of the review appearing" kept

# The pointer rests where Delete appears; it is pressed before and released
# after it arms (seen in the hovered colour).
held_press() {
  xdotool mousemove --window "$window" "$del_x" "$del_y" mousedown 1
  wait_colour held "$hovered" >/dev/null
  xdotool mouseup 1
  click_cancel
}
fresh resting
start_app "$victim"
send held_press
check "pointer pressed on Delete as it appears, released after it arms" kept

resting_click() {
  xdotool mousemove --window "$window" "$del_x" "$del_y"
  batched xdotool click 1
  wait_colour resting "$hovered" >/dev/null
  click_cancel
}
fresh resting-batch
start_app "$victim"
send resting_click
check "a click with the pointer resting on Delete as the review appears" kept

# The rows above can see a deletion: the deliberate ways still delete.
fresh deliberate-click
start_app "$victim"
wait_armed >/dev/null
send click "$del_x" "$del_y" "$hovered"
check "a click on the armed Delete" deleted

fresh deliberate-keys
start_app "$victim"
wait_armed >/dev/null
send batched xdotool key --window "$window" Tab Tab Tab Return
check "Tab x3 and Enter on the armed review, in one batch" deleted
echo "window_confirm_test: $rows rows, each as expected"

if [[ -n $run ]]; then
  echo "window_confirm_test: signals are POSIX's; the Windows build's console events are not sent here"
  exit 0
fi

# SIGTERM outside a run: the window ends as the signal ends it.
fresh signal-idle
start_app "$victim"
wait_armed >/dev/null
kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=
((status == 143)) || fail "SIGTERM on the review: status $status, expected 143"
[[ -e $victim ]] || fail "SIGTERM on the review deleted the file"

# SIGTERM during the overwrite of a large file.
big="$work/big.bin"
head -c $((2 * 1024 * 1024 * 1024)) /dev/zero >"$big" 2>/dev/null || fail "no room for a large file"
size=$(stat -c %s "$big")
start_app "$big"
read -r x y < <(wait_armed)
click "$x" "$y" "$hovered"
# The overwrite has begun once the program's descriptor of the file has moved
# on from its start. Asked of /proc, not of the file: opening it would break
# the run's lease, and the run would rightly leave it to the opener. (A fixed
# wait is too short for a slow build on a loaded machine, where a signal
# before the first chunk rightly leaves the file untouched.)
overwrite_begun() {
  local fd pos
  for fd in /proc/"$app_pid"/fd/*; do
    [[ $(readlink "$fd" 2>/dev/null) == "$big" ]] || continue
    pos=$(awk '$1 == "pos:" { print $2 }' "/proc/$app_pid/fdinfo/${fd##*/}" 2>/dev/null || true)
    ((${pos:-0} > 0)) && return 0
  done
  return 1
}
for _ in $(seq 1 1000); do
  overwrite_begun && break
  sleep 0.01
done
overwrite_begun || fail "the overwrite of the large file never began"
[[ -e $big ]] || fail "the large file was gone before the signal"
kill -TERM "$app_pid"
shown=
for _ in $(seq 1 300); do
  kill -0 "$app_pid" 2>/dev/null || fail "the window ended on the first SIGTERM during the run: $(cat "$work/app.err")"
  if grep -q "NOT deleted" "$work/app.err"; then
    shot "$work/now.png"
    if ! find_colour "$work/now.png" "230 179 0" >/dev/null && ! find_colour "$work/now.png" "208 48 48" >/dev/null; then
      shown=1
      break
    fi
  fi
  sleep 0.1
done
[[ -n $shown ]] || fail "no result after SIGTERM during the run: $(cat "$work/app.err")"
want="  NOT deleted: $big – interrupted – partly overwritten, name kept"
grep -qxF -- "$want" "$work/app.err" || fail "the report lacks \"$want\": $(cat "$work/app.err")"
[[ -e $big ]] || fail "the interrupted file lost its name"
(($(stat -c %s "$big") == size)) || fail "the interrupted file changed its size"
cp "$work/now.png" "${QUELM_SHOT_DIR:-$work}/signalled-result.png" 2>/dev/null || true
# A second signal ends the window at once.
kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=
((status == 143)) || fail "the second SIGTERM: status $status, expected 143"
echo "window_confirm_test: SIGTERM during a run stopped it, kept the name and reported it"
