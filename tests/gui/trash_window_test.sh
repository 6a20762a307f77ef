#!/usr/bin/env bash
# "Empty trash securely" on the real window under the display the suite runs
# on (Xvfb): the drop area's button, reached by Tab, brings the trash's
# review; the armed Delete empties it. Natively the window runs as an account
# of its own with a trash of its own, so that no one's real trash is touched;
# under Wine (QUELM_RUN) on a Recycle Bin laid out in the prefix's C:, which
# is removed afterwards.
#
# Pixels tell the screens apart: the armed delete button is red (208, 48, 48).
set -euo pipefail

# shellcheck source=tests/gui/window_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/window_lib.sh"

chmod 755 "$work"
if [[ -z $run ]]; then
  user=4246
  mkdir -p "$work/bin" "$work/home/data/Trash/files" "$work/home/data/Trash/info"
  cp "$exe" "$work/bin/quelmw"
  exe=$work/bin/quelmw
  printf 'secret report\n' >"$work/home/data/Trash/files/report.txt"
  printf '[Trash Info]\nPath=/home/me/Documents/report.txt\nDeletionDate=2026-12-01T10:11:12\n' \
    >"$work/home/data/Trash/info/report.txt.trashinfo"
  mkdir "$work/home/data/Trash/files/photos"
  printf 'beach\n' >"$work/home/data/Trash/files/photos/beach.jpg"
  printf '4096 1777000111 photos\n' >"$work/home/data/Trash/directorysizes"
  chown -R "$user:$user" "$work/home" "$work/tmp"
  # The display's cookie, readable by that account.
  if [[ -n ${XAUTHORITY:-} ]]; then
    cp "$XAUTHORITY" "$work/xauth"
    chmod 644 "$work/xauth"
    export XAUTHORITY=$work/xauth
  fi
  export HOME=$work/home XDG_DATA_HOME=$work/home/data
  run="setpriv --reuid=$user --regid=$user --clear-groups"
  runner=(setpriv "--reuid=$user" "--regid=$user" --clear-groups)
  trash=$work/home/data/Trash
  tabs=1
else
  # The C: of the prefix the program runs in, and the account's SID there.
  drive_c=$($run winepath -u 'C:\' 2>/dev/null | tr -d '\r' | sed 's:/*$::')
  [[ -d $drive_c ]] || fail "no C: drive in the Wine prefix"
  sid=$($run reg query 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\ProfileList' 2>/dev/null |
    tr -d '\r' | grep -o 'S-1-5-21-[0-9-]*' | head -n1)
  [[ -n $sid ]] || fail "no SID of the account in the Wine prefix"
  [[ -e "$drive_c/\$Recycle.Bin/$sid" ]] && fail "a Recycle Bin of the prefix's own is in the way"
  made_bins=
  [[ -e "$drive_c/\$Recycle.Bin" ]] || made_bins=1
  trash="$drive_c/\$Recycle.Bin/$sid"
  mkdir -p "$trash"
  remove_bin() { rm -rf "$trash"; if [[ -n $made_bins ]]; then rmdir "$drive_c/\$Recycle.Bin" || true; fi; }
  trap 'remove_bin; window_cleanup' EXIT
  printf 'secret report\n' >"$trash/\$RAB12CD.txt"
  python3 - "$trash/\$IAB12CD.txt" <<'PY'
import struct, sys
path = 'C:\\Users\\me\\Documents\\report.txt'.encode('utf-16-le')
filetime = (1796126400 + 11644473600) * 10**7
open(sys.argv[1], 'wb').write(struct.pack('<qQqI', 2, 14, filetime, len(path) // 2 + 1) + path + b'\0\0')
PY
  printf '[.ShellClassInfo]\n' >"$trash/desktop.ini"
  # Under Wine the common item dialog is there: "Choose files…" and "Choose a folder…" come first.
  tabs=3
fi

start_app
# Nothing is focused at first: Tab reaches the button, Enter presses it.
sleep 0.5
for _ in $(seq 1 "$tabs"); do xdotool key --window "$window" Tab; sleep 0.2; done
xdotool key --window "$window" Return
read -r del_x del_y < <(wait_colour review "208 48 48")
shot "$work/trash-review.png"
[[ -e $trash ]] || fail "the trash folder went before the confirmation"
click "$del_x" "$del_y"
for _ in $(seq 1 200); do
  left=$(find "$trash" -mindepth 1 -not -name files -not -name info -not -name desktop.ini | head -n1)
  [[ -z $left ]] && break
  sleep 0.05
done
[[ -z $left ]] || fail "still in the trash after the run: $left"
[[ -d $trash ]] || fail "the trash folder itself went"
if [[ -n ${user:-} ]]; then
  [[ -d $trash/files && -d $trash/info ]] || fail "files/ or info/ went"
else
  [[ -e $trash/desktop.ini ]] || fail "desktop.ini went"
fi
shot "$work/trash-result.png"
stop_app

# quelmw --gui --trash (the file managers' entries) opens on the same review; nothing goes without Delete.
if [[ -n ${user:-} ]]; then kept=$trash/files/kept.txt; else kept="$trash/\$RKEPT01.txt"; fi
printf 'kept\n' >"$kept"
[[ -n ${user:-} ]] && chown "$user:$user" "$kept"
start_app --trash
wait_colour direct-review "208 48 48" >/dev/null
stop_app
[[ -e $kept ]] || fail "the trash went without Delete"
echo "trash_window_test: the trash reviewed, emptied after the armed Delete, its folders stay; --gui --trash opens on it"
