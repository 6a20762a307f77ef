# The common part of the window scripts (tests/gui/*_test.sh), sourced after
# `set -euo pipefail`: the program to start (natively, or the .exe through
# QUELM_RUN under Wine), a folder of the script's own, the window found by its
# title, screenshots and the colours in them, and the cleanup on exit.
#
# It sets `exe`, `run` (QUELM_RUN, empty natively) and `runner` (its words),
# `work` (removed on exit; its tmp/ is TMPDIR, so that a
# window of another run on this machine cannot make this one a follower) and,
# once start_app has run, `app_pid` and `window`. Further processes to end on
# exit go into `helper_pids`. QUELM_SHOT_DIR, when set, receives the last
# screenshot of each name as SCRIPT-NAME.png.
# shellcheck shell=bash

: "${DISPLAY:?the window needs a display (the suite runs under xvfb-run)}"
script_name=$(basename "$0" .sh)
exe=${QUELMW_EXE:?}
run=${QUELM_RUN:-}
# Its words are separated by tabs: the build tree's path may hold blanks.
runner=()
if [[ -n $run ]]; then IFS=$'\t' read -r -a runner <<<"$run"; fi
if [[ -n $run ]]; then exe=${exe%.exe}.exe; fi
export QUELM_LANG=en
# The title is "quelm – secure delete". Under LANG=C the window's legacy
# WM_NAME loses the dash (only _NET_WM_NAME keeps it), so look it up by its
# ASCII parts.
title="^quelm .*secure delete\$"

work=$(mktemp -d)
mkdir "$work/tmp"
export TMPDIR=$work/tmp
app_pid=
window=
helper_pids=()

fail() {
  echo "$script_name: $*" >&2
  exit 1
}

window_cleanup() {
  local pid shot
  stop_app
  for pid in "${helper_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [[ -n ${QUELM_SHOT_DIR:-} ]]; then
    for shot in "$work"/*.png; do
      [[ -e $shot ]] && cp "$shot" "$QUELM_SHOT_DIR/${script_name%_test}-$(basename "$shot")"
    done
  fi
  rm -rf "$work"
}
trap window_cleanup EXIT

# Paths as the program takes them: Wine maps Z:\ to /.
arg_path() {
  if [[ -n $run ]]; then printf 'Z:%s' "${1//\//\\}"; else printf '%s' "$1"; fi
}

# The program's own process: under Wine the one that runs the .exe.
program_pid() {
  if [[ -z $run ]]; then
    echo "$app_pid"
    return
  fi
  local pid
  for pid in $(pgrep -f -- "$(basename "$exe")" || true); do
    # Only a process of this script's run: it has the spool folder of this script.
    if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "TMPDIR=$TMPDIR"; then
      echo "$pid"
      return
    fi
  done
}

# Ends the window started last (resumed first, should it be stopped).
stop_app() {
  if [[ -n $app_pid ]]; then
    local pid
    pid=$(program_pid || true)
    if [[ -n $pid ]]; then kill -CONT "$pid" 2>/dev/null || true; fi
    kill "$app_pid" 2>/dev/null || true
    if [[ -n $pid && $pid != "$app_pid" ]]; then kill "$pid" 2>/dev/null || true; fi
    wait "$app_pid" 2>/dev/null || true
    app_pid=
    # Under Wine the window can stay on screen a moment after the process:
    # the next start's search must not take it for the new one.
    if [[ -n ${window:-} ]]; then
      for _ in $(seq 1 100); do
        xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable' || break
        sleep 0.05
      done
    fi
  fi
}

# start_app [--OPTION...] [PATH...]: opens the window on these paths (none: the drop area)
# with the pointer out of its way (a hovered button has another colour), and
# waits for it to be shown: `window` is its id. The program's output goes to
# $work/app.log, its errors (and report) to $work/app.err.
start_app() {
  local args=() a
  xdotool mousemove 0 0
  # Options ("--trash") go as they are, paths as the program takes them.
  for a in "$@"; do if [[ $a == --* ]]; then args+=("$a"); else args+=("$(arg_path "$a")"); fi; done
  "${runner[@]}" "$exe" --gui "${args[@]}" >"$work/app.log" 2>"$work/app.err" &
  app_pid=$!
  window=
  # Finely polled (some checks count from the window's appearance), for up to a minute.
  local end=$((SECONDS + 60))
  while ((SECONDS < end)); do
    window=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n1 || true)
    [[ -n $window ]] && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended: $(cat "$work/app.log" "$work/app.err")"
    sleep 0.05
  done
  fail "no window appeared"
}

# shot FILE: a screenshot of the window.
shot() { import -window "$window" "$1" 2>/dev/null; }

# find_colour FILE "R G B" [TOP]: the centre "x y" of the box around the
# pixels near the colour in screenshot FILE, below row TOP (default: below its
# top sixth, where the review's red heading is); fails when there are fewer
# than 100 (renderers round blends slightly differently).
find_colour() {
  local top out n box w h x y
  top=${3:-$(($(identify -format %h "$1") / 6))}
  out=$(convert "$1" -crop +0+"$top" +repage -fuzz 1.5% -fill magenta -opaque "rgb(${2// /,})" \
    -fill black +opaque magenta -fill white -opaque magenta -format '%[fx:int(mean*w*h+0.5)] %@' info: 2>/dev/null) ||
    return 1
  read -r n box <<<"$out"
  ((n >= 100)) || return 1
  IFS='x+' read -r w h x y <<<"$box"
  echo "$((x + w / 2)) $((top + y + h / 2))"
}

# wait_colour NAME "R G B" [TOP]: waits, without input, for a screenshot
# ($work/NAME.png) that shows the colour (as find_colour); its centre on
# stdout. After a minute the last screen is kept in /tmp and the script fails.
wait_colour() {
  local xy end=$((SECONDS + 60))
  while ((SECONDS < end)); do
    if shot "$work/$1.png" && xy=$(find_colour "$work/$1.png" "$2" "${3:-}"); then
      echo "$xy"
      return 0
    fi
    sleep 0.1
  done
  cp "$work/$1.png" "/tmp/$script_name-$1.png" 2>/dev/null || true
  fail "no $1 screen (last one in /tmp/$script_name-$1.png)"
}

# wait_change NAME BEFORE: waits, without input, for a screenshot
# ($work/NAME.png) that differs from the screenshot BEFORE: what was sent has
# reached the window. After a minute the script fails as wait_colour does.
wait_change() {
  local end=$((SECONDS + 60))
  while ((SECONDS < end)); do
    if shot "$work/$1.png" && [[ $(compare -metric AE "$2" "$work/$1.png" null: 2>&1 || true) != 0 ]]; then
      return 0
    fi
    sleep 0.05
  done
  cp "$work/$1.png" "/tmp/$script_name-$1.png" 2>/dev/null || true
  fail "the screen did not change for $1 (last one in /tmp/$script_name-$1.png)"
}

# sent_and_shown NAME COMMAND...: runs COMMAND (xdotool input for the window)
# and waits until the screen changes.
sent_and_shown() {
  local name=$1
  shift
  shot "$work/$name-before.png" || fail "no screenshot before $name"
  "$@"
  wait_change "$name" "$work/$name-before.png"
}

# Bytes waiting in the sockets of process PID (its display connection among
# them): input sent to a stopped program waits there.
queued_bytes() {
  ss -xpn 2>/dev/null | awk -v p="pid=$1," 'index($0, p) { n += $3 } END { print n + 0 }'
}

# batched COMMAND...: runs COMMAND (xdotool input) while the program is
# stopped, and resumes it once the input waits in its sockets and has stopped
# growing: it takes what was sent in one batch, as a stalled machine delivers it.
batched() {
  local pid before now last end
  pid=$(program_pid)
  [[ -n $pid ]] || fail "no program process to stop"
  kill -STOP "$pid"
  before=$(queued_bytes "$pid")
  "$@"
  last=$before
  end=$((SECONDS + 20))
  while ((SECONDS < end)); do
    sleep 0.05
    now=$(queued_bytes "$pid")
    ((now > before && now == last)) && break
    last=$now
  done
  kill -CONT "$pid"
  ((last > before)) || fail "the batched input never reached the stopped program"
}

# A click at "x y" in the window, once the pointer is seen there: the button
# under it takes the colour COLOUR ("R G B", hovered; default: any change).
click() {
  local name=click-$1-$2
  if [[ -n ${3:-} ]]; then
    xdotool mousemove --window "$window" "$1" "$2"
    wait_colour "$name" "$3" >/dev/null
  else
    sent_and_shown "$name" xdotool mousemove --window "$window" "$1" "$2"
  fi
  xdotool click 1
}
