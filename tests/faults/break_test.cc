// A break request (SIGINT) arriving at every step of a run: before each
// file-system call, before each console operation, at the key wait. Before
// the new group file is put in place it stops the run with "^C" and status
// 255 and nothing changed; once it stands, the run completes.
#include <gtest/gtest.h>

#include <csignal>

#include "faults/fault_cases.h"

namespace vxpack::faults {
namespace {

using testing::RunOptions;
using testing::TempDir;

bool is_commit(const TraceEntry& entry) { return entry.kind == "rename"; }

class BreakAtEveryStep : public ::testing::TestWithParam<StudyObject> {};

TEST_P(BreakAtEveryStep, OfAConversionRun) {
  Study study;
  if (!study_input(GetParam().bytes, study)) return;
  std::vector<FaultCase> cases;
  for (std::size_t at = 0; at < study.trace.size(); ++at) {
    const TraceEntry& entry = study.trace[at];
    cases.push_back({plan_for(entry, "sigint"), expect_break(study.places[at])});
  }
  run_cases(study, cases, "break points");
}

INSTANTIATE_TEST_SUITE_P(Inputs, BreakAtEveryStep,
                         ::testing::Values(raw_object(1), raw_object(2048), raw_object(5000),
                                           raw_object(65517), intel_hex_object(1),
                                           intel_hex_object(5000)),
                         [](const auto& info) { return info.param.label; });

TEST(BreakAtEveryStep, JustAfterTheCommitTheRunIsDone) {
  // The first console operation after the rename, on every input size,
  // named on its own: the new file stands and the run reports Done.
  for (const std::size_t size : {1u, 5000u}) {
    Study study;
    if (!study_input(object_of_size(size), study)) return;
    std::size_t at = 0;
    while (!is_commit(study.trace[at])) ++at;
    while (at < study.trace.size() && !study.trace[at].is_console()) ++at;
    ASSERT_LT(at, study.trace.size());
    Scene scene(study.object);
    const RunResult result = scene.run_faulty(plan_for(study.trace[at], "sigint"));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error.find("^C"), std::string::npos) << result.standard_error;
    EXPECT_NE(result.standard_error.find(std::string(testing::kDone) + "\n"), std::string::npos)
        << result.standard_error;
    EXPECT_TRUE(scene.group_file() == study.reference);
    EXPECT_EQ(scene.listing(), study.listing);
  }
}

RunResult run_usage(const TempDir& dir, const std::string& plan) {
  RunOptions options{.directory = dir.path()};
  options.environment = {"VXPACK_FAULT=" + plan, "VXPACK_FAULT_TRACE=" + (dir / "trace").string()};
  return testing::run(faulty_binary(), {}, options);
}

TEST(BreakAtEveryStep, OfTheUsageScreen) {
  // Without a terminal the screen comes out as plain lines and the key wait
  // does not wait. A break before any of its operations, the key wait
  // included, shows everything written up to it, then "^C".
  TempDir clean_dir;
  const RunResult clean = run_usage(clean_dir, "");
  ASSERT_EQ(clean.exit_status, 0);
  const std::vector<TraceEntry> trace = read_trace(clean_dir / "trace");
  ASSERT_FALSE(trace.empty());

  // The bytes the plain-line console has out when a break that came before
  // operation `at` is acted on: after the next text or line end, or at once
  // at the key wait; clearing and moving the cursor do not look for it.
  std::vector<std::size_t> written_through(trace.size());
  std::size_t written = 0;
  for (std::size_t at = 0; at < trace.size(); ++at) {
    if (trace[at].detail == "text") written += trace[at].bytes;
    if (trace[at].detail == "line_end") written += 1;
    written_through[at] = written;
  }
  std::vector<std::size_t> shown(trace.size(), written);
  for (std::size_t at = trace.size(); at-- > 0;) {
    const std::string& operation = trace[at].detail;
    const bool looks = operation == "text" || operation == "line_end" || operation == "key_wait";
    shown[at] = looks ? written_through[at] : at + 1 < trace.size() ? shown[at + 1] : written;
  }

  std::vector<std::function<void()>> jobs;
  std::vector<RunResult> results(trace.size());
  for (std::size_t at = 0; at < trace.size(); ++at) {
    jobs.push_back([&, at] {
      TempDir dir;
      results[at] = run_usage(dir, plan_for(trace[at], "sigint"));
    });
  }
  run_in_parallel(jobs);
  ASSERT_EQ(written, clean.standard_error.size());

  bool key_wait_seen = false;
  for (std::size_t at = 0; at < trace.size(); ++at) {
    SCOPED_TRACE("break before console operation " + std::to_string(at + 1) + " (" +
                 trace[at].detail + ")");
    key_wait_seen |= trace[at].detail == "key_wait";
    EXPECT_EQ(results[at].exit_status, 255);
    EXPECT_EQ(results[at].standard_output, "");
    // A line cut short by the break is ended by "^C".
    EXPECT_EQ(results[at].standard_error, clean.standard_error.substr(0, shown[at]) + "^C\n");
  }
  EXPECT_TRUE(key_wait_seen);
  std::cout << "[ faults   ] " << trace.size() << " break points tried on the usage screen\n";
}

}  // namespace
}  // namespace vxpack::faults
