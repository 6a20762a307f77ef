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
# shellcheck disable=SC2119  # start_app with no paths: the drop area
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
python=/usr/bin/python3  # Debian's, with python3-dbus and python3-gi

# Natively onto a session bus of the script's own, before anything is made
# that the exec would leave behind.
if [[ -z ${QUELM_RUN:-} && -z ${CHOOSER_TEST_ON_BUS:-} ]]; then
  missing=
  command -v dbus-run-session >/dev/null || missing="dbus-run-session is missing (Debian package dbus-daemon)"
  "$python" -c 'import dbus, gi' 2>/dev/null || missing="python3-dbus and python3-gi are missing"
  if [[ -n $missing ]]; then
    echo "chooser_test: $missing" >&2
    exit 1
  fi
  CHOOSER_TEST_ON_BUS=1 exec dbus-run-session -- bash "${BASH_SOURCE[0]}"
fi

# shellcheck source=tests/gui/window_lib.sh
source "$here/window_lib.sh"
button="35 69 109"  # ImGui's button colour over the dark theme
red="208 48 48"     # the delete button

if [[ -n $run ]]; then
  printf 'secret\n' >"$work/picked.txt"
  start_app
  wait_colour drop "$button" >/dev/null
  xdotool windowfocus "$window" 2>/dev/null || true
  # Tab gives "Choose files…" the keyboard focus, seen on the screen.
  sent_and_shown tab-files xdotool key Tab
  xdotool key Return
  # The dialog is a window of its own; its file-name field has the focus.
  dialog=
  for _ in $(seq 1 120); do
    dialog=$(xdotool search --onlyvisible --name '^Choose files to delete$' 2>/dev/null | head -n1 || true)
    [[ -n $dialog ]] && break
    sleep 0.25
  done
  [[ -n $dialog ]] || fail "\"Choose files…\" opened no dialog"
  # Typed once the dialog has the keyboard focus; the review that follows shows the name arrived.
  focused=
  for _ in $(seq 1 200); do
    xdotool windowfocus "$dialog" 2>/dev/null || true
    [[ $(xdotool getwindowfocus 2>/dev/null) == "$dialog" ]] && { focused=1; break; }
    sleep 0.05
  done
  [[ -n $focused ]] || fail "the dialog never took the keyboard focus"
  xdotool type --delay 20 "Z:${work//\//\\}\\picked.txt"
  xdotool key Return
  wait_colour review "$red" >/dev/null
  [[ -e $work/picked.txt ]] || fail "the picked file went before any confirmation"
  echo "chooser_test: the common item dialog's file is under review"
  exit 0
fi

mkdir "$work/files"
export FAKE_PORTAL_LOG=$work/portal.log

first="$work/files/first file.txt"
second="$work/files/zwei 100%.txt"
kept="$work/files/not chosen.txt"
for f in "$first" "$second" "$kept"; do printf 'secret\n' >"$f"; done

"$python" "$here/fake_portal.py" "$first" "$second" 2>"$work/portal.err" &
portal_pid=$!
helper_pids+=("$portal_pid")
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

start_app

portal_calls() { [[ -f $FAKE_PORTAL_LOG ]] && wc -l <"$FAKE_PORTAL_LOG" || echo 0; }
wait_colour drop "$button" >/dev/null
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
sent_and_shown tab-files xdotool key Tab
xdotool key Return
read -r x y < <(wait_colour review "$red")
(($(portal_calls) == 1)) || fail "the portal was asked $(portal_calls) times, not once"
grep -q '"multiple": true' "$FAKE_PORTAL_LOG" || fail "the portal was not asked for several files: $(cat "$FAKE_PORTAL_LOG")"
grep -q '"directory": false' "$FAKE_PORTAL_LOG" || fail "the files chooser asked for a folder: $(cat "$FAKE_PORTAL_LOG")"
echo "chooser_test: the portal's two files are under review"

# The review must be of those two files: deleting it removes them and only
# them. Its red button is drawn so once it is armed.
click "$x" "$y" "228 68 68"
for _ in $(seq 1 100); do
  [[ -e $first || -e $second ]] || break
  sleep 0.1
done
[[ -e $first || -e $second ]] && fail "the chosen files were not deleted"
[[ -e $kept ]] || fail "a file that was not chosen was deleted"
# The result view: neither the delete button nor the progress bar.
result=
for _ in $(seq 1 600); do
  if shot "$work/result.png" && ! find_colour "$work/result.png" "$red" >/dev/null &&
      ! find_colour "$work/result.png" "230 179 0" >/dev/null; then
    result=1
    break
  fi
  sleep 0.1
done
[[ -n $result ]] || fail "no result view after the deletion"
echo "chooser_test: deleting that review removed the two chosen files and nothing else"

# Back to the drop area ("Done" by keyboard); the second button asks for a folder.
sent_and_shown tab-done xdotool key Tab
xdotool key Return
wait_colour drop-again "$button" >/dev/null
sent_and_shown tab-first xdotool key Tab
sent_and_shown tab-second xdotool key Tab
xdotool key Return
for _ in $(seq 1 100); do
  (($(portal_calls) >= 2)) && break
  sleep 0.1
done
(($(portal_calls) == 2)) || fail "\"Choose a folder…\" did not ask the portal"
tail -1 "$FAKE_PORTAL_LOG" | grep -q '"directory": true' || fail "the folder chooser did not ask for a folder: $(tail -1 "$FAKE_PORTAL_LOG")"
echo "chooser_test: \"Choose a folder…\" asks the portal for a folder"
