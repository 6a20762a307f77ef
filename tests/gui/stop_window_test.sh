#!/usr/bin/env bash
# The Stop button in a real window, natively and under Wine: a large file is
# being overwritten; a click on "Stop" ends the run at its next chunk, the
# result view shows it NOT deleted, and the file is still there under its
# name. Pixels tell the screens apart: the delete button is red (208, 48, 48),
# the progress bar ImGui's (230, 179, 0), the Stop button ImGui's button
# colour (35, 69, 109), the result's header orange (224, 144, 32).
set -euo pipefail

: "${DISPLAY:?the window needs a display (the suite runs under xvfb-run)}"
exe=${QUELMW_EXE:?}
run=${QUELM_RUN:-}
if [[ -n $run ]]; then exe=${exe%.exe}.exe; fi
export QUELM_LANG=en
title="^quelm .*secure delete\$"

work=$(mktemp -d)
mkdir "$work/tmp"
export TMPDIR=$work/tmp
app_pid=
cleanup() {
  if [[ -n $app_pid ]]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "stop_window_test: $*" >&2
  exit 1
}
arg_path() { if [[ -n $run ]]; then printf 'Z:%s' "${1//\//\\}"; else printf '%s' "$1"; fi; }

# Long enough to be caught mid-run: every allocated byte is overwritten.
big=$work/large.img
fallocate -l 8G "$big" 2>/dev/null || head -c $((2 * 1024 * 1024 * 1024)) /dev/zero >"$big"
size=$(stat -c %s "$big")

xdotool mousemove 0 0
# shellcheck disable=SC2086
$run "$exe" --gui "$(arg_path "$big")" >"$work/app.log" 2>&1 &
app_pid=$!
window=
for _ in $(seq 1 240); do
  window=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n1 || true)
  [[ -n $window ]] && break
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended: $(cat "$work/app.log")"
  sleep 0.25
done
[[ -n $window ]] || fail "no window appeared"

# Centre "x y" of the pixels near colour "R G B" ($2) in screenshot $1 below
# its top sixth (where the review's red heading is) or below row $3; fails
# when there are fewer than 100.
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
wait_colour() { # NAME "R G B" [TOP]: the colour's centre once a screenshot shows it
  local xy
  for _ in $(seq 1 240); do
    if import -window "$window" "$work/$1.png" 2>/dev/null && xy=$(find_colour "$work/$1.png" "$2" "${3:-}"); then
      echo "$xy"
      return 0
    fi
    sleep 0.1
  done
  cp "$work/$1.png" "/tmp/stop_window_test-$1.png" 2>/dev/null || true
  fail "no $1 screen (last one in /tmp/stop_window_test-$1.png)"
}
click() { xdotool mousemove --window "$window" "$1" "$2" sleep 0.2 click 1; }

read -r x y < <(wait_colour review "208 48 48")
sleep 1.5  # the delete button takes presses only once the review has been shown a moment
click "$x" "$y"
wait_colour progress "230 179 0" 0 >/dev/null
read -r x y < <(wait_colour stop-button "35 69 109")
click "$x" "$y"
wait_colour result "224 144 32" 0 >/dev/null
find_colour "$work/result.png" "230 179 0" 0 >/dev/null && fail "the result view still shows the progress bar"
[[ -e $big ]] || fail "the run was not stopped: the file is gone"
[[ $(stat -c %s "$big") == "$size" ]] || fail "the stopped file lost its length"
if [[ -n ${QUELM_SHOT_DIR:-} ]]; then cp "$work/progress.png" "$work/result.png" "$QUELM_SHOT_DIR/"; fi
echo "stop_window_test: Stop during the overwrite of a ${size}-byte file gave the interrupted result; the file is still there"
