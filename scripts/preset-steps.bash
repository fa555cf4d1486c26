# Steps of the test scripts, each through a preset of CMakePresets.json, for
# scripts/test, scripts/fuzz and scripts/test-windows to source. A step's
# whole output goes to a log in its build directory's logs/; on the screen
# a failure shows only what explains it, and the log's name.

jobs=$(nproc)
# 1 makes a skipped test fail its step (scripts/test --no-skips): where the
# machine has every facility the tests ask for, a skip means one is missing.
skips_fail=0

# preset_binary_dir PRESET: the preset's build directory.
preset_binary_dir() {
  cmake -D PRESET="$1" -P scripts/preset-binary-dir.cmake
}

# Prints a log's name relative to the source tree, as the user sees it.
log_name() {
  echo "${1#"$PWD"/}"
}

# build_with_preset PRESET: configures and builds. On failure prints the
# errors and returns 1.
build_with_preset() {
  local preset=$1 logs
  logs=$(preset_binary_dir "$preset")/logs || return 1
  mkdir -p "$logs"
  if ! cmake --preset "$preset" >"$logs/configure.log" 2>&1; then
    echo "configuring the $preset build failed ($(log_name "$logs/configure.log")):" >&2
    sed -n '/CMake Error/,$p' "$logs/configure.log" | head -n 40 >&2
    return 1
  fi
  if ! cmake --build --preset "$preset" -j "$jobs" >"$logs/build.log" 2>&1; then
    echo "building the $preset build failed ($(log_name "$logs/build.log")):" >&2
    grep -E -A 3 'error|Error [0-9]' "$logs/build.log" | head -n 60 >&2
    return 1
  fi
}

# test_with_preset PRESET: runs its tests. Sets tests_total, tests_failed
# and tests_skipped, tests_log, and tests_skips: a line "TEST<tab>REASON"
# for each skipped test. On failure prints each failed test with its output
# and returns 1; with skips_fail=1 a skipped test is a failure too.
test_with_preset() {
  local preset=$1 status=0 logs
  logs=$(preset_binary_dir "$preset")/logs || return 1
  tests_log=$logs/test.log
  rm -f "$logs/tests.xml"
  ctest --preset "$preset" -j "$jobs" --output-junit "$logs/tests.xml" >"$tests_log" 2>&1 || status=$?
  local summary
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$tests_log" | tail -n 1)
  tests_total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  tests_failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  tests_skips=$([ ! -f "$logs/tests.xml" ] || skipped_tests "$logs/tests.xml")
  tests_skipped=$(grep -c . <<<"$tests_skips" || true)
  if [ -z "$summary" ]; then
    tests_total=0 tests_failed=0
    [ "$status" -ne 0 ] || status=1
  fi
  if [ "$status" -ne 0 ]; then
    echo "tests of the $preset build failed ($(log_name "$tests_log")):" >&2
    # Each failed test's line and the output ctest shows after it.
    awk '/^ *[0-9]+\/[0-9]+ Test +#/ { showing = ($0 ~ /\*\*\*|Not Run/) }
         /^[0-9]+% tests passed/ { showing = 0 }
         /^The following tests FAILED:/ { listing = 1 }
         /^ +Start +[0-9]+: / { next }
         (showing && ++shown <= 200) || listing' "$tests_log" >&2
    [ -n "$summary" ] || tail -n 20 "$tests_log" >&2
    return 1
  fi
  if [ "$skips_fail" -eq 1 ] && [ "$tests_skipped" -gt 0 ]; then
    echo "tests of the $preset build skipped, which --no-skips makes a failure ($(log_name "$tests_log")):" >&2
    sed 's/\t/: /' <<<"$tests_skips" >&2
    return 1
  fi
}

# tests_counted WHAT: "WHAT N tests", with the skipped ones.
tests_counted() {
  local text="$1 $tests_total tests"
  [ "${tests_skipped:-0}" -eq 0 ] || text+=" ($tests_skipped skipped)"
  echo "$text"
}

# tests_not_passed: "N of M tests failed", or the skips that --no-skips
# made failures.
tests_not_passed() {
  if [ "${tests_failed:-0}" -gt 0 ] || [ "$skips_fail" -eq 0 ] || [ "${tests_skipped:-0}" -eq 0 ]; then
    echo "$tests_failed of $tests_total tests failed"
  else
    echo "$tests_skipped of $tests_total tests skipped, which --no-skips forbids"
  fi
}

# skipped_tests JUNIT: a line "TEST<tab>REASON" for each test that ctest's
# JUnit report (--output-junit) has as skipped. The reason is the first line
# of GoogleTest's message after "FILE:LINE: Skipped", else the output's
# first line (a script's "skipped: REASON"), else what ctest says.
skipped_tests() {
  awk '
    function attribute(line, name) {
      if (!match(line, name "=\"[^\"]*\"")) return ""
      return substr(line, RSTART + length(name) + 2, RLENGTH - length(name) - 3)
    }
    function text(value) {
      gsub(/&lt;/, "<", value); gsub(/&gt;/, ">", value); gsub(/&quot;/, "\"", value)
      gsub(/&apos;/, "\047", value); gsub(/&amp;/, "\\&", value); gsub(/\t/, " ", value)
      return value
    }
    function output_line(line) {
      if (after_mark && reason == "") reason = line
      after_mark = line ~ /: Skipped$/
      if (first == "" && line != "") first = line
    }
    /<testcase / {
      name = attribute($0, "name"); sub(/  # GetParam\(\) = .*/, "", name)
      notrun = attribute($0, "status") == "notrun"
      message = reason = first = ""; after_mark = in_output = 0
    }
    /<skipped message="/ { message = attribute($0, "message") }
    in_output && /<\/system-out>/ { line = $0; sub(/<\/system-out>.*/, "", line); output_line(line); in_output = 0; next }
    in_output { output_line($0); next }
    /<system-out>/ {
      line = $0; sub(/.*<system-out>/, "", line)
      if (line ~ /<\/system-out>/) { sub(/<\/system-out>.*/, "", line); output_line(line) }
      else { output_line(line); in_output = 1 }
    }
    /<\/testcase>/ && notrun && message ~ /^SKIP_/ {
      if (reason == "") { reason = first; sub(/^skipped: /, "", reason) }
      if (reason == "") reason = message
      print text(name) "\t" text(reason)
    }' "$1"
}

# skips_summary: the skips of lines "WHAT<tab>TEST<tab>REASON" on standard
# input, for the verdict, in a few lines: the tests grouped by what their
# reason says first (up to its first ", ", ": " or " ("), each test once
# however many steps skipped it, the largest group first, "N tests skipped: REASON (WHAT, WHAT)" for each of the three
# largest and one line for the rest.
skips_summary() {
  awk -F '\t' '
    function tests(n) { return n == 1 ? "1 test" : n " tests" }
    { key = $3; sub(/(, |: | \().*/, "", key)
      if (!(key in count)) { order[++keys] = key; steps[key] = ""; count[key] = 0 }
      # A test that several steps skipped counts once.
      if (!((key, $2) in seen)) { seen[key, $2] = 1; ++count[key] }
      if (index(", " steps[key] ", ", ", " $1 ", ") == 0) {
        steps[key] = steps[key] (steps[key] == "" ? "" : ", ") $1
      }
    }
    END {
      # Largest first; of equal ones, the first met first.
      for (i = 2; i <= keys; ++i) {
        for (j = i; j > 1 && count[order[j]] > count[order[j - 1]]; --j) {
          swap = order[j]; order[j] = order[j - 1]; order[j - 1] = swap
        }
      }
      for (k = 1; k <= keys && k <= 3; ++k) {
        printf "%s skipped: %s (%s)\n", tests(count[order[k]]), order[k], steps[order[k]]
      }
      for (rest = 0; k <= keys; ++k) { rest += count[order[k]]; ++reasons }
      if (reasons > 0) {
        printf "%s skipped for %d other reason%s\n", tests(rest), reasons, reasons == 1 ? "" : "s"
      }
    }'
}

# skips_report FILE: the verdict's lines on the skips of lines
# "WHAT<tab>TEST<tab>REASON" on standard input, each indented, the last
# naming FILE, which gets all of them, "WHAT: TEST: REASON" a line. Nothing
# where nothing was skipped.
skips_report() {
  local file=$1 skips
  skips=$(cat)
  [ -n "$skips" ] || return 0
  mkdir -p "$(dirname "$file")"
  sed 's/\t/: /g' <<<"$skips" >"$file"
  skips_summary <<<"$skips" | sed 's/^/  /'
  echo "  every skipped test and why: $(log_name "$file")"
}

# package_with_preset PACKAGE_PRESET CONFIGURE_PRESET: makes the package.
# Sets package_file.
package_with_preset() {
  local preset=$1 log
  log=$(preset_binary_dir "$2")/logs/package.log || return 1
  if ! cpack --preset "$preset" >"$log" 2>&1; then
    echo "making the $preset package failed ($(log_name "$log")):" >&2
    tail -n 20 "$log" >&2
    return 1
  fi
  package_file=$(log_name "$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$log" | tail -n 1)")
}

# thousands N: N with commas between groups of three digits.
thousands() {
  sed -E ':more; s/([0-9])([0-9]{3})($|,)/\1,\2\3/; t more' <<<"$1"
}
