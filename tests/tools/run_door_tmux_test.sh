#!/usr/bin/env bash
# tools/run-door on a UTF-8 terminal (tmux with a UTF-8 locale): the door
# is started with --utf8, so the logo's blocks and the frame's double lines
# read back from the pane as those characters, not as the Latin-1 letters
# (ÛÛßß, ÉÍÍÍ) that code page 437 bytes make on such a terminal. Its door
# directory is gone once the door ends, by the caller's quit or by a hang-up
# of the terminal, and stays with --keep.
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
# run-door's TMPDIR: a folder of this test's own beside the build, so that
# what is left in it is what run-door left, and nothing of it is in /tmp
# even when the test is killed.
tmp="$build_dir-tmp"
rm -rf -- "$tmp"
mkdir -p -- "$tmp"
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf -- "$tmp"' EXIT
export LC_ALL=C.UTF-8 LANG=C.UTF-8

# The pane's text, a line the terminal wrapped joined again.
pane() { tmux_ capture-pane -p -J -t "$1" 2>/dev/null || true; }
door_dirs() { find "$tmp" -mindepth 1 -maxdepth 1; }

# fail WHAT SESSION: the reason and the pane as it stands.
fail() {
  echo "$1; the pane:"
  pane "$2"
  exit 1
}

# wait_for SECONDS COMMAND...: true as soon as the command is.
wait_for() {
  local tries=$(($1 * 2))
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" && return 0
    sleep 0.5
  done
  return 1
}

# start SESSION [RUN-DOOR ARGUMENTS...]: run-door in a session of its own,
# and the line "run-door ended" after it.
start() {
  local session=$1
  shift
  tmux_ new-session -d -s "$session" -x 80 -y 25 \
    "env LC_ALL=C.UTF-8 LANG=C.UTF-8 TMPDIR='$tmp' LISTDOOR_BUILD_DIR='$build_dir' '$source_dir/tools/run-door' $*; echo run-door ended; sleep 600"
}

shows_latin1() { grep -q 'ÛÛ\|ÍÍ' <<<"$(pane "$1")"; }
shows_list() {
  local text
  text=$(pane "$1")
  shows_latin1 "$1" || { grep -q '█' <<<"$text" && grep -q '═' <<<"$text" && grep -q '║' <<<"$text"; }
}
shows() { grep -qF -- "$2" <<<"$(pane "$1")"; }
no_door_dir() { [[ -z $(door_dirs) ]]; }

# The caller's quit: the list shows right, then Enter on the menu's quit.
# The first run builds the door alone; allow for it.
start quit
wait_for 240 shows_list quit || fail "the list screen did not show its blocks and double lines" quit
shows_latin1 quit && fail "the pane shows code page 437 bytes as Latin-1 letters" quit
echo "the logo's blocks and the frame's double lines show as such"
dir=$(door_dirs)
[[ $(wc -l <<<"$dir") -eq 1 && $(basename "$dir") == listdoor.* ]] ||
  fail "run-door made no one door directory in TMPDIR, but: ${dir:-nothing}" quit
tmux_ send-keys -t quit Enter
wait_for 60 shows quit "run-door ended" || fail "the door did not end on Enter at quit" quit
no_door_dir || fail "the door directory is left after the quit: $(door_dirs)" quit
shows quit "Door directory removed: $dir" || fail "run-door did not say it removed $dir" quit
echo "the door directory is removed after the caller's quit"

# A hang-up: the terminal closes under the door.
start hangup
wait_for 60 shows_list hangup || fail "the list screen did not show on the second run" hangup
tmux_ kill-session -t hangup
wait_for 30 no_door_dir || { echo "the door directory is left after a hang-up: $(door_dirs)"; exit 1; }
echo "the door directory is removed after a hang-up"

# --keep keeps it, and says where.
start keep --keep
wait_for 60 shows_list keep || fail "the list screen did not show with --keep" keep
dir=$(door_dirs)
tmux_ send-keys -t keep Enter
wait_for 60 shows keep "run-door ended" || fail "the door did not end on Enter at quit" keep
shows keep "Door directory kept: $dir" || fail "run-door did not say it kept $dir" keep
[[ -f $dir/TAV!LIST.CTL ]] || fail "--keep did not keep the door directory $dir" keep
echo "--keep keeps the door directory"
