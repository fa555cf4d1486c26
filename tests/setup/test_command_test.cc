// The test command's verdict names each skipped test with its reason, read
// from ctest's JUnit report (scripts/preset-steps.bash), so that a skip
// never passes unseen.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kSource = VXPACK_SOURCE_DIR;

// Runs the step function `call` of scripts/preset-steps.bash in the source
// tree, with `input` on its standard input.
RunResult step_function(const std::string& call, const std::string& input = "") {
  return run("/bin/bash", {"-c", ". scripts/preset-steps.bash && " + call},
             {.directory = kSource, .standard_input = input, .timeout = 60s});
}

TEST(TestCommand, NamesEachSkippedTestWithItsReason) {
  // A GoogleTest test that skips, as gtest_discover_tests adds one, its
  // message escaped in the report; a script that skips by its status; one
  // that passes.
  TempDir project;
  write_file(project / "CMakeLists.txt", R"(cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
set(skipping [[Suite/Case.Skips/root  # GetParam() = root]])
add_test(NAME ${skipping} COMMAND sh -c [[printf 'a.cc:9: Skipped\nneeds root, to mount <here> & "there"\nand more\n[  SKIPPED ] Case.Skips\n']])
set_tests_properties(${skipping} PROPERTIES SKIP_REGULAR_EXPRESSION [=[\[  SKIPPED \]]=])
add_test(NAME script COMMAND sh -c "echo 'skipped: clang-format is not installed'; exit 77")
set_tests_properties(script PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME passes COMMAND true)
)");
  const std::filesystem::path build = project / "build", report = project / "tests.xml";
  const RunResult configured =
      run(VXPACK_CMAKE, {"-S", project.path().string(), "-B", build.string()}, {.timeout = 60s});
  ASSERT_EQ(configured.exit_status, 0) << configured.standard_output << configured.standard_error;
  const RunResult tested =
      run(VXPACK_CTEST, {"--test-dir", build.string(), "--output-junit", report.string()},
          {.timeout = 60s});
  ASSERT_EQ(tested.exit_status, 0) << tested.standard_output << tested.standard_error;

  const RunResult skipped = step_function("skipped_tests " + report.string());
  EXPECT_EQ(skipped.exit_status, 0) << skipped.standard_error;
  EXPECT_EQ(skipped.standard_output,
            "Suite/Case.Skips/root\tneeds root, to mount <here> & \"there\"\n"
            "script\tclang-format is not installed\n");
}

// A few lines however many tests skip: grouped by what the reason says
// first, each test once, the largest group first, three groups and the
// rest; the file the last line names lists each.
TEST(TestCommand, VerdictGroupsTheSkipsByReasonInAFewLinesAndListsThemInAFile) {
  const std::string skips =
      "ordinary suite\tA.One\tneeds root, to mount the disk\n"
      "release suite\tA.One\tneeds root, to mount the disk\n"
      "ordinary suite\tA.Two\tneeds root\n"
      "ordinary suite\tB.Three\tno loop device: /dev/loop-control is missing\n"
      "ordinary suite\tB.Four\tneeds root (to give files away)\n"
      "release suite\tC.Five\tobjcopy not found (Debian: binutils)\n"
      "release suite\tC.Six\tobjcopy not found (Debian: binutils)\n"
      "ordinary suite\tD.Seven\tstrace cannot trace here\n"
      "ordinary suite\tE.Eight\tman is not installed\n";
  TempDir dir;
  const std::filesystem::path file = dir / "logs" / "skipped-tests.txt";
  const RunResult report = step_function("skips_report " + file.string(), skips);
  EXPECT_EQ(report.exit_status, 0) << report.standard_error;
  EXPECT_EQ(report.standard_output,
            "  3 tests skipped: needs root (ordinary suite, release suite)\n"
            "  2 tests skipped: objcopy not found (release suite)\n"
            "  1 test skipped: no loop device (ordinary suite)\n"
            "  2 tests skipped for 2 other reasons\n"
            "  every skipped test and why: " +
                file.string() + "\n");
  EXPECT_EQ(read_file(file),
            "ordinary suite: A.One: needs root, to mount the disk\n"
            "release suite: A.One: needs root, to mount the disk\n"
            "ordinary suite: A.Two: needs root\n"
            "ordinary suite: B.Three: no loop device: /dev/loop-control is missing\n"
            "ordinary suite: B.Four: needs root (to give files away)\n"
            "release suite: C.Five: objcopy not found (Debian: binutils)\n"
            "release suite: C.Six: objcopy not found (Debian: binutils)\n"
            "ordinary suite: D.Seven: strace cannot trace here\n"
            "ordinary suite: E.Eight: man is not installed\n");

  // Nothing skipped: no line, no file.
  const std::filesystem::path none = dir / "none.txt";
  const RunResult quiet = step_function("skips_report " + none.string(), "");
  EXPECT_EQ(quiet.exit_status, 0) << quiet.standard_error;
  EXPECT_EQ(quiet.standard_output, "");
  EXPECT_FALSE(std::filesystem::exists(none));
}

}  // namespace
}  // namespace vxpack::testing
