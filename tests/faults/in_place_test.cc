// A group file written in place, where it may be written but not replaced
// (its directory is not the runner's to write): every call of a run that
// succeeds made to fail in every way that applies to it, and a break
// request and an end signal before each of its steps. However the run ends
// before it is done, the older group file is back byte for byte, and
// nothing else is left; once done, the file holds the new bytes.
#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "faults/fault_cases.h"

namespace vxpack::faults {
namespace {

class InPlaceWriting : public ::testing::TestWithParam<StudyObject> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(study_input(GetParam().bytes, study_, testing::Writing::in_place))
        << "no clean run to start from";
  }
  Study study_;
};

TEST_P(InPlaceWriting, EveryFailureBreakAndEndSignalPutsTheOldBytesBack) {
  std::vector<FaultCase> cases;
  for (std::size_t at = 0; at < study_.trace.size(); ++at) {
    const TraceEntry& entry = study_.trace[at];
    const Place& place = study_.places[at];
    cases.push_back({plan_for(entry, "sigint"), expect_break(place)});
    cases.push_back({plan_for(entry, "sigterm"), expect_end_signal(place, SIGTERM)});
    if (entry.is_console()) continue;
    for (const auto& [action, error] :
         {std::pair{"EIO", EIO}, std::pair{"ENOSPC", ENOSPC}, std::pair{"EACCES", EACCES}}) {
      cases.push_back({plan_for(entry, action), expect_error(place, error)});
    }
    if (entry.kind != "read" && entry.kind != "write") continue;
    cases.push_back({plan_for(entry, "short"), expect_cut(place, entry, true)});
    cases.push_back({plan_for(entry, "zero"), expect_cut(place, entry, false)});
  }
  run_cases(study_, cases, "in-place fault points (failures, breaks, end signals)");
}

// A single zero byte, three blocks, and the largest object beside the name;
// an Intel HEX text of three blocks' image.
INSTANTIATE_TEST_SUITE_P(Inputs, InPlaceWriting,
                         ::testing::Values(raw_object(1), raw_object(5000), raw_object(65517),
                                           intel_hex_object(5000)),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace vxpack::faults
