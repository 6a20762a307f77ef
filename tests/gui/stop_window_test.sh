#!/usr/bin/env bash
# The Stop button in a real window, natively and under Wine: a large file is
# being overwritten; a click on "Stop" ends the run at its next chunk, the
# result view shows it NOT deleted, and the file is still there under its
# name. Pixels tell the screens apart: the delete button is red (208, 48, 48),
# the progress bar ImGui's (230, 179, 0), the Stop button ImGui's button
# colour (35, 69, 109), the result's header orange (224, 144, 32).
set -euo pipefail

# shellcheck source=tests/gui/window_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/window_lib.sh"

# Long enough to be caught mid-run: every allocated byte is overwritten.
big=$work/large.img
fallocate -l 8G "$big" 2>/dev/null || head -c $((2 * 1024 * 1024 * 1024)) /dev/zero >"$big"
size=$(stat -c %s "$big")

start_app "$big"

# Drawn in its red once armed; clicked once the pointer is seen on it (hovered).
read -r x y < <(wait_colour review "208 48 48")
click "$x" "$y" "228 68 68"
wait_colour progress "230 179 0" 0 >/dev/null
read -r x y < <(wait_colour stop-button "35 69 109")
click "$x" "$y"
wait_colour result "224 144 32" 0 >/dev/null
find_colour "$work/result.png" "230 179 0" 0 >/dev/null && fail "the result view still shows the progress bar"
[[ -e $big ]] || fail "the run was not stopped: the file is gone"
[[ $(stat -c %s "$big") == "$size" ]] || fail "the stopped file lost its length"
echo "stop_window_test: Stop during the overwrite of a ${size}-byte file gave the interrupted result; the file is still there"
