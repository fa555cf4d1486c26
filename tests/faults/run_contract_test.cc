// Clean runs against the run's contract (tests/support/run_contract.h): its
// calls in order, with the check that follows each. The other fault tests
// derive what they expect from the contract; when the run's calls change,
// this test says how, and they skip rather than fail case by case.
#include <gtest/gtest.h>

#include "faults/fault_cases.h"

namespace vxpack::faults {
namespace {

TEST(RunContract, CleanRunsMakeTheContractsCalls) {
  // A single byte, one block exactly, a short last block, the largest
  // object beside the name, and a name with a directory part.
  const std::pair<std::size_t, std::string> kInputs[] = {{1, "prog"},
                                                         {testing::kBlockSize, "prog"},
                                                         {5000, "prog"},
                                                         {65517, "prog"},
                                                         {5000, "sub/prog"}};
  for (const auto& [size, name] : kInputs) {
    SCOPED_TRACE(name + " of " + std::to_string(size) + " bytes");
    Scene scene(object_of_size(size), name);
    const RunResult clean = scene.run_faulty("");
    ASSERT_EQ(clean.exit_status, 0) << clean.standard_error << clean.standard_output;
    std::string problem;
    bool made_every_call = false;
    EXPECT_TRUE(places_of(read_trace(scene.trace_path()),
                          testing::run_input_of(object_of_size(size)), problem, &made_every_call) &&
                made_every_call)
        << problem;
  }
}

}  // namespace
}  // namespace vxpack::faults
