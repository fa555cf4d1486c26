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

TEST(TestCommand, VerdictGroupsTheSkipsByReasonAndStep) {
  const RunResult summary = step_function("skips_summary",
                                          "ordinary suite\tA.One\tneeds root\n"
                                          "release suite\tA.One\tneeds root\n"
                                          "ordinary suite\tA.Two\tneeds root\n"
                                          "release suite\tA.Two\tneeds root\n"
                                          "ordinary suite\tB.Three\tno loop device\n"
                                          "ordinary suite\tB.Four\tneeds root\n");
  EXPECT_EQ(summary.exit_status, 0) << summary.standard_error;
  EXPECT_EQ(summary.standard_output,
            "needs root: A.One, A.Two (ordinary suite, release suite); "
            "no loop device: B.Three (ordinary suite); needs root: B.Four (ordinary suite)");
}

}  // namespace
}  // namespace vxpack::testing
