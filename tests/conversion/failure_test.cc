// Runs that fail, as the table of failure cases gives them: each refusal at
// its boundary, the open and create errors, an object without a title end
// and writes cut short by a file-size limit, each without a group file and
// over an existing one. Every one of them leaves the directory exactly as it
// was.
#include <gtest/gtest.h>

#include "support/console_text.h"
#include "support/failure_cases.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

namespace fs = std::filesystem;

class Failures : public ::testing::TestWithParam<FailureRun> {};

TEST_P(Failures, EndWithTheirStatusAndChangeNothing) {
  const FailureRun& failure_run = GetParam();
  const FailureCase& failure = failure_run.failure;
  TempDir dir;
  arrange_failure_run(failure_run, dir.path());
  if (!failure.owned_by_runner.empty()) give_to_unprivileged_user(dir / failure.owned_by_runner);
  const Snapshot before = snapshot(dir.path());
  const RunOptions options{.directory = dir.path(), .file_size_limit = failure.file_size_limit};

  const RunResult result = failure.unprivileged
                               ? UnprivilegedRunner().run({failure.base_name}, options)
                               : run_vxpack({failure.base_name}, options);

  EXPECT_EQ(result.exit_status, failure.exit_status);
  EXPECT_EQ(result.standard_output, expected_standard_output(failure));
  EXPECT_EQ(console_lines(result.standard_error), expected_console(failure));
  EXPECT_EQ(snapshot(dir.path()), before);
  const fs::path group_file = dir / (failure.base_name + ".85g");
  if (failure_run.over_existing_group_file) {
    EXPECT_EQ(read_file(group_file), older_group_file());
  } else if (failure.prior != Prior::arranged) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(group_file)));
  }
}

INSTANTIATE_TEST_SUITE_P(Conversion, Failures, ::testing::ValuesIn(failure_runs()),
                         [](const auto& info) { return info.param.label(); });

}  // namespace
}  // namespace vxpack::testing
