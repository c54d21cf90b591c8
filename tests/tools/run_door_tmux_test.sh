#!/usr/bin/env bash
# tools/run-door on a UTF-8 terminal (tmux with a UTF-8 locale): the door
# is started with --utf8, so the logo's blocks and the frame's double lines
# read back from the pane as those characters, not as the Latin-1 letters
# (ÛÛßß, ÉÍÍÍ) that code page 437 bytes make on such a terminal.
#   run_door_tmux_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
if ! command -v tmux >/dev/null; then
  echo "tmux is not installed: the run-door check on a UTF-8 terminal is skipped"
  exit 77
fi
socket="listdoor-run-door-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true' EXIT
export LC_ALL=C.UTF-8 LANG=C.UTF-8
tmux_ new-session -d -x 80 -y 25 \
  "env LC_ALL=C.UTF-8 LANG=C.UTF-8 LISTDOOR_BUILD_DIR='$build_dir' '$source_dir/tools/run-door'; sleep 600"
# The first run builds the door alone; allow for it.
for _ in $(seq 1 480); do
  pane=$(tmux_ capture-pane -p 2>/dev/null || true)
  if grep -q 'ÛÛ\|ÍÍ' <<<"$pane"; then
    echo "the pane shows code page 437 bytes as Latin-1 letters:"
    echo "$pane"
    exit 1
  fi
  if grep -q '█' <<<"$pane" && grep -q '═' <<<"$pane" && grep -q '║' <<<"$pane"; then
    echo "the logo's blocks and the frame's double lines show as such"
    exit 0
  fi
  sleep 0.5
done
echo "the list screen did not show its blocks and double lines; the pane:"
tmux_ capture-pane -p || true
exit 1
