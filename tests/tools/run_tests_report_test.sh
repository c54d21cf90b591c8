#!/usr/bin/env bash
# What tools/run-tests prints, through its own stage and report functions
# (tools/test_report.sh), on ctest runs of a small CMake project: one line
# per stage, each skipped test with its reason, the full log's name, no
# line wider than 100 columns; and, when a test or a build fails, why, and
# a non-zero exit.
#   run_tests_report_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf -- "$work"
mkdir -p -- "$work"
cd "$work"
fixture=$source_dir/tests/tools/report_fixture
cmake -G Ninja -S "$fixture" -B build >/dev/null
cmake -G Ninja -S "$fixture" -B build-sanitize -DFIXTURE_SANITIZED=ON >/dev/null
cmake -G Ninja -S "$fixture" -B failing -DFIXTURE_FAILS=ON >/dev/null

failed=0
# check WHAT COMMAND...: runs the check, says what failed.
check() {
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what"
    failed=1
  fi
}
# The seconds of each stage line made 0, for an exact comparison.
steady() { sed -E 's/\(([0-9]+) s\)$/(0 s)/' "$1"; }
wider_than_100() { LC_ALL=C.UTF-8 awk 'length($0) > 100' "$1"; }

# run NAME STAGES...: the report's run as tools/run-tests makes it, a
# script of its own under set -e, into NAME.out (the terminal) and NAME.log
# (the full log), its exit code in NAME.rc. A stage "tests:DIR" runs DIR's
# tests; "build:DIR:TARGET" builds the target.
run() {
  local name=$1
  shift
  local status=0
  bash -c '
    set -euo pipefail
    source "$1/tools/test_report.sh"
    name=$2
    shift 2
    jobs=4
    report_begin "$name.log"
    junits=()
    for step in "$@"; do
      IFS=: read -r kind dir target <<<"$step"
      if [[ $kind == tests ]]; then
        stage "Tests ($dir/)"
        test_stage "$dir"
        junits+=("$(junit_of "$dir")")
      else
        stage "Build ($dir/)"
        cmake --build "$dir" --target "$target"
        stage_done
      fi
    done
    junit_skips "${junits[@]}" >&3
  ' run "$source_dir" "$name" "$@" >"$name.out" || status=$?
  echo "$status" >"$name.rc"
}

# Both builds pass: their lines, each skip once with its reason, the skip
# of one build only named with it, and the log.
run passing tests:build tests:build-sanitize
expected='Tests (build/) ... 1 passed, 2 skipped (0 s)
Tests (build-sanitize/) ... 1 passed, 3 skipped (0 s)
3 tests skipped:
  run_door_on_a_utf8_terminal: tmux is not installed: the run-door check on a UTF-8 terminal is
    skipped
  Setup.LinksPlantedByAMemberOfTheGroupNeverReachAFileOutsideTheDirectory: planting links as another
    user needs root & <a user> "of its own"; skipped here
  NoProc.DoorFindsItsFiles (in build-sanitize/ only): the sanitized door'"'"'s runtime needs /proc
    itself
Full log: passing.log'
check "a passing run exits 0" [ "$(cat passing.rc)" = 0 ]
check "no line of a passing run is wider than 100 columns" [ -z "$(wider_than_100 passing.out)" ]
if [[ $(steady passing.out) != "$expected" ]]; then
  echo "FAILED: the passing run printed:"
  cat passing.out
  echo "instead of:"
  echo "$expected"
  failed=1
fi
check "the full log holds ctest's own lines" grep -q 'Test #1: Visit.QuitsOnEnter' passing.log

# A test fails: its output in full, however wide, ctest's list, the log,
# a non-zero exit, and no stage after it.
run failing-test tests:failing tests:build
check "a failing test ends the run non-zero" [ "$(cat failing-test.rc)" != 0 ]
check "the stage line counts the failure" \
  grep -qxE 'Tests \(failing/\) \.\.\. 1 passed, 2 skipped, 1 FAILED \([0-9]+ s\)' failing-test.out
check "the failing test is named" grep -q '^---- Board.SavesItsName failed after' failing-test.out
check "the failing test's output is shown whole" \
  grep -qx "the saved board: $(printf 'Sysop %.0s' $(seq 1 24))" failing-test.out
check "ctest's list of the failed tests is shown" \
  grep -qx '	 *[0-9]* - Board.SavesItsName (Failed)' failing-test.out
check "no stage runs after the failure" bash -c '! grep -q "Tests (build/)" failing-test.out'
check "the log is named last" [ "$(tail -n 1 failing-test.out)" = "Full log: failing-test.log" ]

# A build fails: the stage says so and shows the failing step's output.
run failing-build build:failing:broken tests:build
check "a failing build ends the run non-zero" [ "$(cat failing-build.rc)" != 0 ]
check "the build's stage line says FAILED" \
  grep -qxE 'Build \(failing/\) \.\.\. FAILED \([0-9]+ s\)' failing-build.out
check "the failing step is shown" grep -q '^FAILED: ' failing-build.out
check "its error is shown" grep -qx 'error: the screen drawing is broken' failing-build.out
check "no stage runs after the failed build" bash -c '! grep -q "Tests (build/)" failing-build.out'
check "the log is named last" [ "$(tail -n 1 failing-build.out)" = "Full log: failing-build.log" ]

if ((failed)); then
  for name in failing-test failing-build; do
    echo "---- what the $name run printed:"
    cat "$name.out"
  done
  exit 1
fi
echo "the report's lines, skips, log and failures are as tools/run-tests prints them"
