# Sourced by tools/run-tests: its stages, each one short line on the
# terminal while everything the stage prints goes to one full log, and the
# tests' results read from ctest's JUnit file. A stage that fails shows why
# (the failing tests' output, a build's errors) and ends the script
# non-zero. Its test runs it on a small CMake project
# (tests/tools/run_tests_report_test.sh).
# shellcheck shell=bash

# Nothing the report prints is wider than this, but a failure's own output.
report_width=100

report_log=
stage_label=
stage_start=0
stage_first_line=1

# report_begin LOG
# From here on the script's standard output and error go to LOG, made
# afresh; the stage lines go to the terminal (descriptor 3). At the exit a
# stage still open is reported as failed, and the log's name is printed.
report_begin() {
  report_log=$1
  : >"$report_log"
  exec 3>&1 >>"$report_log" 2>&1
  trap report_end EXIT
}

# stage LABEL
# Opens a stage: "LABEL ... " on the terminal, its result to come on that
# line.
stage() {
  stage_label=$1
  stage_start=$SECONDS
  echo "== $stage_label"
  stage_first_line=$(($(wc -l <"$report_log") + 1))
  printf '%s ... ' "$stage_label" >&3
}

# stage_done [RESULT]
# Closes the stage with RESULT (default "done") and the time it took.
stage_done() {
  printf '%s (%d s)\n' "${1:-done}" $((SECONDS - stage_start)) >&3
  stage_label=
}

# What the open stage put in the log.
stage_output() { tail -n +"$stage_first_line" "$report_log"; }

# A failed stage's own lines: a build's from its first failing step
# (ninja's "FAILED:", CMake's "CMake Error"), tools/run-fuzz's from its
# table; otherwise its last 60 lines.
stage_failure() {
  local from='^FAILED: |^CMake Error|^target +result '
  if stage_output | grep -Eq "$from"; then
    stage_output | awk -v from="$from" 'shown || $0 ~ from { shown = 1; print }'
  else
    stage_output | tail -n 60
  fi
}

# The exit trap: the open stage failed.
report_end() {
  local status=$?
  if [[ -n $stage_label ]]; then
    printf 'FAILED (%d s)\n' $((SECONDS - stage_start)) >&3
    stage_failure >&3
    stage_label=
    ((status)) || status=1
  fi
  echo "Full log: $report_log" >&3
  exit "$status"
}

# The JUnit file of ctest's run in DIR.
junit_of() { echo "$1/run-tests-ctest.xml"; }

# test_stage DIR
# Runs DIR's tests with ctest, $jobs at a time (all the processors), no terminal on standard
# input, and closes the stage with their numbers. When a test fails, each
# failing test's output and ctest's list of them follow, and the script
# ends.
test_stage() {
  local dir=$1 junit status=0
  junit=$(junit_of "$dir")
  rm -f -- "$junit"
  ctest --test-dir "$dir" --output-on-failure -j "${jobs:-$(nproc)}" \
    --output-junit "$(realpath -m -- "$junit")" </dev/null || status=$?
  if [[ ! -f $junit ]]; then
    echo "ctest wrote no results to $junit" >&2
    exit 1
  fi
  if ((status == 0)); then
    stage_done "$(junit_counts "$junit")"
    return
  fi
  printf '%s (%d s)\n' "$(junit_counts "$junit")" $((SECONDS - stage_start)) >&3
  stage_label=
  junit_failures "$junit" >&3
  stage_output | sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' >&3
  exit 1
}

# The reader of ctest's JUnit file: on_testcase() is called at the end of
# each test case with name, status ("run" for passed, "fail", "notrun" for
# skipped, "disabled"), message (why ctest did not run it), time and output
# (its standard output and error, text again).
# shellcheck disable=SC2016
junit_reader='
function attribute(key,   text, at) {
  text = $0
  at = index(text, " " key "=\"")
  if (!at) return ""
  text = substr(text, at + length(key) + 3)
  return text_of(substr(text, 1, index(text, "\"") - 1))
}
function text_of(xml) {
  gsub(/&lt;/, "<", xml); gsub(/&gt;/, ">", xml)
  gsub(/&quot;/, "\"", xml); gsub(/&apos;/, "\047", xml)
  gsub(/&amp;/, "\\&", xml)
  return xml
}
/<testcase / {
  name = attribute("name"); status = attribute("status")
  time = attribute("time"); message = ""; output = ""; in_output = 0
}
/<skipped message=/ && !in_output { message = attribute("message") }
{
  line = $0
  if (!in_output && (at = index(line, "<system-out>"))) {
    line = substr(line, at + 12)
    in_output = 1
  }
  if (in_output) {
    if (at = index(line, "</system-out>")) {
      output = output text_of(substr(line, 1, at - 1))
      in_output = 0
    } else {
      output = output text_of(line) "\n"
    }
    next
  }
}
/<\/testcase>/ { on_testcase() }
'

# junit_counts JUNIT: "445 passed, 2 skipped", with the failed and the
# disabled when there are any.
junit_counts() {
  awk "$junit_reader"'
    function on_testcase() { count[status]++ }
    END {
      text = (count["run"] + 0) " passed"
      if (count["notrun"]) text = text ", " count["notrun"] " skipped"
      if (count["disabled"]) text = text ", " count["disabled"] " disabled"
      if (count["fail"]) text = text ", " count["fail"] " FAILED"
      print text
    }' "$1"
}

# junit_failures JUNIT: each failing test's name and its whole output.
junit_failures() {
  awk "$junit_reader"'
    function on_testcase() {
      if (status != "fail") return
      printf "\n---- %s failed after %.1f s; its output:\n%s", name, time, output
      if (output != "" && output !~ /\n$/) print ""
    }
    END { print "" }' "$1"
}

# junit_skips JUNIT...
# One entry per skipped test and its reason, a test skipped alike in every
# run named once, one skipped in some only with the build folders it was
# skipped in; the reason wrapped to the report's width. Nothing when no
# test was skipped.
junit_skips() {
  local junit runs=$#
  for junit in "$@"; do
    awk -v run="${junit%/*}/" "$junit_reader"'
      # What GoogleTest printed after "file:line: Skipped", else every line
      # that is not its frame (a script that exits 77 says why).
      function reason_of(text,   lines, n, i, reason, after_skipped) {
        n = split(text, lines, "\n")
        for (i = 1; i <= n; i++)
          if (lines[i] ~ /: Skipped$/) after_skipped = i
        for (i = after_skipped + 1; i <= n; i++) {
          if (after_skipped && (lines[i] == "" || lines[i] ~ /^\[/)) break
          if (lines[i] ~ /^(\[|Running main\(\) from |Note: Google Test filter)/) continue
          reason = reason " " lines[i]
        }
        gsub(/\[NON-XML-CHAR-0x[0-9A-F]+\](\[[0-9;?]*[A-Za-z])?/, "", reason)
        gsub(/[ \t\r]+/, " ", reason)
        sub(/^ /, "", reason); sub(/ $/, "", reason)
        if (reason == "") reason = message != "" ? message : "no reason given"
        return reason
      }
      function on_testcase() {
        if (status == "notrun" || status == "disabled")
          printf "%s\t%s\t%s\n", name, reason_of(output), run
      }' "$junit"
  done | awk -F '\t' -v runs="$runs" -v width="$report_width" '
    # Words onto lines no wider than width: the first after lead, the
    # others indented; a word longer than a line is cut.
    function wrap(lead, text,   indent, line, n, words, i, word, room) {
      indent = "    "
      line = lead
      if (length(lead) > width - 20) { print lead; line = indent }
      n = split(text, words, " ")
      for (i = 1; i <= n; i++) {
        word = words[i]
        while (length(line) + 1 + length(word) > width) {
          if (line != indent && line != lead) {
            print line
            line = indent
            continue
          }
          room = width - length(line) - 1
          print line " " substr(word, 1, room)
          word = substr(word, room + 1)
          line = indent
        }
        line = (line == indent) ? line word : line " " word
      }
      print line
    }
    {
      key = $1 "\t" $2
      if (!(key in builds)) order[++entries] = key
      builds[key] = builds[key] " " $3
      count[key]++
    }
    END {
      if (!entries) exit
      print entries == 1 ? "1 test skipped:" : entries " tests skipped:"
      for (i = 1; i <= entries; i++) {
        key = order[i]
        split(key, part, "\t")
        where = count[key] < runs ? " (in" builds[key] " only)" : ""
        wrap("  " part[1] where ":", part[2])
      }
    }'
}
