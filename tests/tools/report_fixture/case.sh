#!/bin/sh
# One test of the report fixture: what it prints and how it ends.
gtest_skip() {
  printf '%s\n' "Running main() from ./googletest/src/gtest_main.cc" \
    "Note: Google Test filter = $1" \
    "[==========] Running 1 test from 1 test suite." \
    "[ RUN      ] $1" \
    "/src/tests/$2:109: Skipped" "$3" "" \
    "[  SKIPPED ] $1 (0 ms)"
}
case $1 in
  pass)
    printf '%s\n' "[ RUN      ] Visit.QuitsOnEnter" "[       OK ] Visit.QuitsOnEnter (3 ms)" ;;
  script-skip)
    echo "tmux is not installed: the run-door check on a UTF-8 terminal is skipped"
    exit 77 ;;
  gtest-skip)
    gtest_skip Setup.LinksPlantedByAMemberOfTheGroupNeverReachAFileOutsideTheDirectory \
      setup_test.cpp \
      'planting links as another user needs root & <a user> "of its own"; skipped here' ;;
  sanitized-skip)
    gtest_skip NoProc.DoorFindsItsFiles door_files_test.cpp \
      "the sanitized door's runtime needs /proc itself" ;;
  fail)
    echo "[ RUN      ] Board.SavesItsName"
    printf 'the saved board: %s\n' \
      "$(printf 'Sysop %.0s' 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24)"
    echo "[  FAILED  ] Board.SavesItsName (1 ms)"
    exit 1 ;;
  broken-build)
    echo "error: the screen drawing is broken"
    exit 1 ;;
esac
