// The fault binary itself: a plan it cannot read must stop it before it
// does anything, or a test would take a clean run for a faulty one.
#include <gtest/gtest.h>

#include "faults/fault_cases.h"

namespace vxpack::faults {
namespace {

TEST(FaultPlan, AMalformedPlanStopsTheFaultyBinaryBeforeItRuns) {
  const char* const kPlans[] = {
      "write:0:EIO",      // ordinals count from 1
      "write:x:EIO",      // not a number
      "wirte:1:EIO",      // no such call
      "write:1:EFOO",     // no such error
      "write:1",          // no action
      "console:1:EIO",    // a console operation cannot fail
      "seek:1:short",     // only reads and writes move bytes
      "any:1:zero",       // nor may a call of any kind
      "read:1:truncate",  // how many bytes?
      "write:1:signal",   // which signal?
      "write:1:signal=0", "console:1:pause-after",
      "write:1:EIO,",  // an empty fault
  };
  const std::string object = object_of_size(100);
  for (const char* plan : kPlans) {
    SCOPED_TRACE(plan);
    Scene scene(object);
    const RunResult result = scene.run_faulty(plan);
    EXPECT_EQ(result.exit_status, 125);
    EXPECT_NE(result.standard_error.find("vxpack_faulty: bad VXPACK_FAULT"), std::string::npos)
        << result.standard_error;
    EXPECT_TRUE(read_trace(scene.trace_path()).empty());
    EXPECT_TRUE(scene.group_file() == older_group_file());
    EXPECT_EQ(scene.listing(), scene.expected_listing());
  }
}

TEST(FaultPlan, SeveralFaultsInOnePlanAllTakeEffect) {
  // The header's write comes short twice and is made good by the write
  // after; the trailer's write, two writes later than in a clean run, then
  // moves nothing: so the ordinals count every call, the retries too.
  Study study;
  if (!study_input(object_of_size(100), study)) return;
  const TraceEntry* header = study.find("write", {Site::header});
  const TraceEntry* trailer = study.find("write", {Site::trailer});
  ASSERT_TRUE(header && trailer);
  const auto write = [](long ordinal, const char* action) {
    return "write:" + std::to_string(ordinal) + ":" + action;
  };
  run_cases(study,
            {{write(header->ordinal, "short") + "," + write(header->ordinal + 1, "short") + "," +
                  write(trailer->ordinal + 2, "zero"),
              {.kind = Expected::failure_stop, .code = 101, .place = {Site::trailer}}}},
            "combined plans");
}

TEST(FaultPlan, TheTraceHoldsOnlyTheTraceWithStandardStreamsClosed) {
  // Started with standard output and error closed, the binary must not
  // take their numbers for its trace: the report and the console text would
  // go into it.
  const std::string object = object_of_size(100);
  Scene scene(object);
  std::string environment;
  for (const std::string& entry : scene.fault_environment("write:1:EIO")) {
    environment += " '" + entry + "'";
  }
  const RunResult result = testing::run(
      "/bin/sh", {"-c", "exec env" + environment + " \"$0\" prog >&- 2>&-", faulty_binary()},
      {.directory = scene.work()});
  EXPECT_EQ(result.exit_status, 160);
  const std::string trace = testing::read_file(scene.trace_path());
  EXPECT_EQ(trace.find("Runtime error"), std::string::npos) << trace;
  EXPECT_EQ(trace.find(testing::kFilesOpened), std::string::npos) << trace;
  EXPECT_FALSE(read_trace(scene.trace_path()).empty());
}

}  // namespace
}  // namespace vxpack::faults
