#!/usr/bin/env bash
# The chooser buttons end to end.
#
# Linux: a stand-in desktop portal on a private session bus answers OpenFile
# with two files; the window must show their review, and deleting it must
# remove exactly those two.
# - The buttons appear once the portal has answered the window's probe.
# - Tab reaches "Choose files…" first, Enter opens it: the portal is asked
#   for several files; the review of the two files follows; Delete removes
#   them and only them.
# - "Choose a folder…" asks the portal for a folder.
#
# Windows (the .exe under Wine, QUELM_RUN set): "Choose files…" opens the
# common item dialog; a file name typed into it comes back as its review.
#
# QUELM_SHOT_DIR, when set, keeps the screenshots there.
set -euo pipefail

: "${DISPLAY:?the window needs a display (the suite runs under xvfb-run)}"
exe=${QUELMW_EXE:?}
run=${QUELM_RUN:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
python=/usr/bin/python3  # Debian's, with python3-dbus and python3-gi

fail() {
  echo "chooser_test: $*" >&2
  exit 1
}

if [[ -n $run ]]; then
  exe=${exe%.exe}.exe
  export QUELM_LANG=en
  work=$(mktemp -d)
  mkdir "$work/tmp"
  export TMPDIR=$work/tmp
  app_pid=
  trap 'if [[ -n $app_pid ]]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
  printf 'secret\n' >"$work/picked.txt"
  # shellcheck disable=SC2086
  $run "$exe" >"$work/app.log" 2>&1 &
  app_pid=$!
  window=
  for _ in $(seq 1 240); do
    window=$(xdotool search --onlyvisible --name '^quelm .*secure delete$' 2>/dev/null | head -n1 || true)
    [[ -n $window ]] && break
    sleep 0.25
  done
  [[ -n $window ]] || fail "no window appeared"
  count() { # SHOT "R G B": how many pixels are near the colour
    convert "$1" -fuzz 1.5% -fill magenta -opaque "rgb(${2// /,})" -fill black +opaque magenta \
      -fill white -opaque magenta -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null || echo 0
  }
  for _ in $(seq 1 240); do
    import -window "$window" "$work/drop.png" 2>/dev/null && (($(count "$work/drop.png" "35 69 109") >= 100)) && break
    sleep 0.25
  done
  xdotool windowfocus "$window" 2>/dev/null || true
  sleep 0.5
  xdotool key Tab
  sleep 0.3
  xdotool key Return
  # The dialog is a window of its own; its file-name field has the focus.
  dialog=
  for _ in $(seq 1 120); do
    dialog=$(xdotool search --onlyvisible --name '^Choose files to delete$' 2>/dev/null | head -n1 || true)
    [[ -n $dialog ]] && break
    sleep 0.25
  done
  [[ -n $dialog ]] || fail "\"Choose files…\" opened no dialog"
  sleep 1
  xdotool windowfocus "$dialog" 2>/dev/null || true
  sleep 0.3
  xdotool type --delay 20 "Z:${work//\//\\}\\picked.txt"
  xdotool key Return
  for _ in $(seq 1 240); do
    import -window "$window" "$work/review.png" 2>/dev/null && (($(count "$work/review.png" "208 48 48") >= 100)) && break
    sleep 0.25
  done
  (($(count "$work/review.png" "208 48 48") >= 100)) || fail "no review after the dialog"
  [[ -n ${QUELM_SHOT_DIR:-} ]] && cp "$work/review.png" "$QUELM_SHOT_DIR/chooser-win32-review.png"
  [[ -e $work/picked.txt ]] || fail "the picked file went before any confirmation"
  echo "chooser_test: the common item dialog's file is under review"
  exit 0
fi

if [[ -z ${CHOOSER_TEST_ON_BUS:-} ]]; then
  command -v dbus-run-session >/dev/null || fail "dbus-run-session is missing (Debian package dbus-daemon)"
  "$python" -c 'import dbus, gi' 2>/dev/null || fail "python3-dbus and python3-gi are missing"
  CHOOSER_TEST_ON_BUS=1 exec dbus-run-session -- bash "${BASH_SOURCE[0]}"
fi

export QUELM_LANG=en
work=$(mktemp -d)
mkdir "$work/tmp" "$work/files"
export TMPDIR=$work/tmp FAKE_PORTAL_LOG=$work/portal.log
portal_pid= app_pid=
cleanup() {
  local pid
  for pid in $app_pid $portal_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

first="$work/files/first file.txt"
second="$work/files/zwei 100%.txt"
kept="$work/files/not chosen.txt"
for f in "$first" "$second" "$kept"; do printf 'secret\n' >"$f"; done

"$python" "$here/fake_portal.py" "$first" "$second" 2>"$work/portal.err" &
portal_pid=$!
owned=
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.portal.Desktop 2>/dev/null | grep -q 'boolean true'; then
    owned=1
    break
  fi
  kill -0 "$portal_pid" 2>/dev/null || fail "the stand-in portal ended: $(cat "$work/portal.err")"
  sleep 0.1
done
[[ -n $owned ]] || fail "the stand-in portal did not take its name"

"$exe" >"$work/app.log" 2>&1 &
app_pid=$!
window=
for _ in $(seq 1 120); do
  window=$(xdotool search --onlyvisible --name '^quelm .*secure delete$' 2>/dev/null | head -n1 || true)
  [[ -n $window ]] && break
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended: $(cat "$work/app.log")"
  sleep 0.25
done
[[ -n $window ]] || fail "no window appeared"

shot() {
  import -window "$window" "$work/$1.png" 2>/dev/null
  if [[ -n ${QUELM_SHOT_DIR:-} ]]; then cp "$work/$1.png" "$QUELM_SHOT_DIR/chooser-$1.png"; fi
}
# Centre "x y" of the pixels in colour "R G B" ($2) in screenshot $1, below
# its top sixth (where the red heading is); fails when there are fewer than 100.
find_colour() {
  local top out n box w h x y
  top=$(($(identify -format %h "$1") / 6))
  out=$(convert "$1" -crop +0+"$top" +repage -fuzz 1.5% -fill magenta -opaque "rgb(${2// /,})" \
    -fill black +opaque magenta -fill white -opaque magenta -format '%[fx:int(mean*w*h+0.5)] %@' info: 2>/dev/null) ||
    return 1
  read -r n box <<<"$out"
  ((n >= 100)) || return 1
  IFS='x+' read -r w h x y <<<"$box"
  echo "$((x + w / 2)) $((top + y + h / 2))"
}
# wait_colour NAME "R G B": until a screenshot shows the colour; its centre.
wait_colour() {
  local xy
  for _ in $(seq 1 120); do
    if shot "$1" && xy=$(find_colour "$work/$1.png" "$2"); then
      echo "$xy"
      return 0
    fi
    sleep 0.25
  done
  cp "$work/$1.png" "/tmp/chooser_test-$1.png" 2>/dev/null || true
  fail "no $1 screen (last one in /tmp/chooser_test-$1.png)"
}
portal_calls() { [[ -f $FAKE_PORTAL_LOG ]] && wc -l <"$FAKE_PORTAL_LOG" || echo 0; }
button="35 69 109"  # ImGui's button colour over the dark theme
red="208 48 48"     # the delete button

wait_colour drop "$button" >/dev/null
xdotool mousemove 0 0
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
sleep 0.3
xdotool key Tab
sleep 0.3
xdotool key Return
read -r x y < <(wait_colour review "$red")
(($(portal_calls) == 1)) || fail "the portal was asked $(portal_calls) times, not once"
grep -q '"multiple": true' "$FAKE_PORTAL_LOG" || fail "the portal was not asked for several files: $(cat "$FAKE_PORTAL_LOG")"
grep -q '"directory": false' "$FAKE_PORTAL_LOG" || fail "the files chooser asked for a folder: $(cat "$FAKE_PORTAL_LOG")"
echo "chooser_test: the portal's two files are under review"

# The review must be of those two files: deleting it removes them and only them.
sleep 1.5
xdotool mousemove --window "$window" "$x" "$y"
sleep 0.3
xdotool click 1
for _ in $(seq 1 100); do
  [[ -e $first || -e $second ]] || break
  sleep 0.1
done
[[ -e $first || -e $second ]] && fail "the chosen files were not deleted"
[[ -e $kept ]] || fail "a file that was not chosen was deleted"
sleep 1
shot result
echo "chooser_test: deleting that review removed the two chosen files and nothing else"

# Back to the drop area ("Done" by keyboard); the second button asks for a folder.
xdotool key Tab
sleep 0.2
xdotool key Return
wait_colour drop-again "$button" >/dev/null
xdotool key Tab
sleep 0.2
xdotool key Tab
sleep 0.2
xdotool key Return
for _ in $(seq 1 100); do
  (($(portal_calls) >= 2)) && break
  sleep 0.1
done
(($(portal_calls) == 2)) || fail "\"Choose a folder…\" did not ask the portal"
tail -1 "$FAKE_PORTAL_LOG" | grep -q '"directory": true' || fail "the folder chooser did not ask for a folder: $(tail -1 "$FAKE_PORTAL_LOG")"
echo "chooser_test: \"Choose a folder…\" asks the portal for a folder"
