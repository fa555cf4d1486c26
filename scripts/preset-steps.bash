# Steps of the test scripts, each through a preset of CMakePresets.json, for
# scripts/test, scripts/fuzz and scripts/test-windows to source. A step's
# whole output goes to a log in its build directory's logs/; on the screen
# a failure shows only what explains it, and the log's name.

jobs=$(nproc)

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
# and tests_skipped, and tests_log. On failure prints each failed test
# with its output and returns 1.
test_with_preset() {
  local preset=$1 status=0
  tests_log=$(preset_binary_dir "$preset")/logs/test.log || return 1
  ctest --preset "$preset" -j "$jobs" >"$tests_log" 2>&1 || status=$?
  local summary
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$tests_log" | tail -n 1)
  tests_total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  tests_failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  tests_skipped=$(grep -c -E '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$tests_log" || true)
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
}

# tests_counted WHAT: "WHAT N tests", with the skipped ones.
tests_counted() {
  local text="$1 $tests_total tests"
  [ "${tests_skipped:-0}" -eq 0 ] || text+=" ($tests_skipped skipped)"
  echo "$text"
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
