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
# The program stops (a stand-in for swapping or load) while the review is up
# and Delete still dim; the input arrives meanwhile, and 1.5 s later it runs
# again, past its arming second. None of that input counts: it happened
# before the armed Delete was on the screen. Each batch ends in Escape: the
# review gone proves the batch was handled. The same input after arming
# deletes.
header_colour="30 56 87"  # the "Show all" header: on the review only
stall_rows=0
after_stall=  # run once the program runs again
stalled_row() {  # name xdotool-arguments...
  local name=$1 pid tries
  shift
  for tries in 1 2 3; do
    fresh "stall-$stall_rows-$tries"
    start_app "$victim"
    wait_colour review "$header_colour" >/dev/null
    pid=$(program_pid)
    [[ -n $pid ]] || fail "no program process to stop"
    kill -STOP "$pid"
    # (A window Wine has just replaced may be gone for the screenshot: then Delete counts as dim.)
    rm -f "$work/stalled.png"
    shot "$work/stalled.png" || true
    if [[ -e $work/stalled.png ]] && find_colour "$work/stalled.png" "208 48 48" >/dev/null; then
      # Armed before the stop (a slow start): not the case this row is for.
      kill -CONT "$pid"
      stop_app
      continue
    fi
    xdotool "$@"
    sleep 1.5
    kill -CONT "$pid"
    if [[ -n $after_stall ]]; then $after_stall; fi
    local end=$((SECONDS + 60)) left=
    while ((SECONDS < end)); do
      if shot "$work/after.png" && ! find_colour "$work/after.png" "$header_colour" >/dev/null &&
        ! find_colour "$work/after.png" "208 48 48" >/dev/null; then
        left=1
        break
      fi
      sleep 0.1
    done
    [[ -n $left ]] || fail "row \"$name\": the batch's Escape never arrived"
    stall_rows=$((stall_rows + 1))
    check "$name" kept
    return
  done
  fail "row \"$name\": Delete armed before every stop"
}
stalled_row "a double-click on the dim Delete during a stall" \
  mousemove --window "$window" "$del_x" "$del_y" click --repeat 2 --delay 80 1 key --window "$window" Escape
stalled_row "Tab x3 and Enter on the dim review during a stall" \
  key --window "$window" Tab Tab Tab Return Escape
release_when_armed() {
  wait_colour review "176 32 32" >/dev/null  # armed, and held since the stall
  sleep 0.3
  xdotool mouseup 1 key --window "$window" Escape
}
after_stall=release_when_armed
stalled_row "a press on the dim Delete during a stall, released after it armed" \
  mousemove --window "$window" "$del_x" "$del_y" mousedown 1
after_stall=

# Controls: the same input 2 s after the armed Delete was shown.
fresh late-double-click
start_app "$victim"
wait_armed >/dev/null
sleep 2
batched xdotool mousemove --window "$window" "$del_x" "$del_y" click --repeat 2 --delay 80 1
check "a double-click 2 s after Delete armed" deleted

fresh late-tabs
start_app "$victim"
wait_armed >/dev/null
sleep 2
batched xdotool key --window "$window" Tab Tab Tab Return
check "Tab x3 and Enter 2 s after Delete armed" deleted

echo "window_confirm_test: $rows rows, each as expected"

# Arming takes one continuous second with the window focused. A window
# manager moves the focus between windows as a desktop does; the other
# window is an xmessage. Last in the script: no window starts after the
# window manager has gone.
focus_rows() {
  if ! command -v openbox >/dev/null; then
    echo "window_confirm_test: no openbox, the focus rows did not run"
    return
  fi
  # On a display of their own: a window manager on the suite's display would
  # change what every other script there sees, and outlive its windows.
  local saved_display=$DISPLAY xvfb_pid n
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 200); do
    n=$(cat "$work/display" 2>/dev/null || true)
    [[ -n $n ]] && break
    sleep 0.05
  done
  [[ -n $n ]] || fail "no display for the focus rows"
  export DISPLAY=":$n"
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  xmessage -name quelm-other -geometry 300x80+620+0 "another window" &
  other_pid=$!
  other=
  for _ in $(seq 1 200); do
    other=$(xdotool search --onlyvisible --name quelm-other 2>/dev/null | head -n1 || true)
    [[ -n $other ]] && xprop -root _NET_ACTIVE_WINDOW >/dev/null 2>&1 && break
    sleep 0.05
  done
  [[ -n $other ]] || fail "the other window never appeared"
  active_is() { [[ $(xdotool getactivewindow 2>/dev/null) == "$1" ]]; }

  fresh focus-away
  start_app "$victim"
  wait_colour review "$header_colour" >/dev/null
  xdotool windowactivate --sync "$window"
  sleep 0.15
  xdotool windowactivate --sync "$other"
  active_is "$other" || fail "the other window did not take the focus"
  sleep 3
  xdotool mousemove --window "$window" "$del_x" "$del_y" sleep 0.2 click 1
  for _ in $(seq 1 40); do active_is "$window" && break; sleep 0.05; done
  active_is "$window" || fail "the click did not reach the window"
  click_cancel
  check "focused 0.15 s, another window for 3 s, then the click that brings it back" kept

  fresh focus-held
  start_app "$victim"
  wait_colour review "$header_colour" >/dev/null
  xdotool windowactivate --sync "$other"
  sleep 1
  xdotool windowactivate --sync "$window"
  wait_armed >/dev/null
  sleep 0.5
  xdotool mousemove --window "$window" "$del_x" "$del_y" sleep 0.2 click 1
  check "a click after a continuous focused second" deleted

  kill "$other_pid" "$wm_pid" 2>/dev/null || true
  wait "$other_pid" "$wm_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  export DISPLAY=$saved_display
  echo "window_confirm_test: the focus rows as expected"
}

if [[ -n $run ]]; then
  echo "window_confirm_test: signals are POSIX's; the Windows build's console events are not sent here"
  # Wine keeps the display its server started on: the focus rows' own display
  # does not reach it, and a window manager on the suite's would change it
  # for the other scripts.
  echo "window_confirm_test: the focus rows run natively only"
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

focus_rows
