// Clean runs against the run's contract (tests/support/run_contract.h): its
// calls in order, with the check that follows each. The other fault tests
// derive what they expect from the contract; when the run's calls change,
// this test says how, and each of them fails saying the same.
#include <gtest/gtest.h>

#include "faults/fault_cases.h"

namespace vxpack::faults {
namespace {

TEST(RunContract, CleanRunsMakeTheContractsCalls) {
  // A single byte, one block exactly, a short last block, the largest
  // object beside the name, and a name with a directory part; as Intel HEX,
  // a text shorter than its head, a text whose head ends on a line's middle
  // (its image one block and a byte), the largest image, whose text is too
  // large to be packed raw, and a name with a directory part. Written in
  // place: a single byte (over an older file longer than the new one), and
  // three blocks of a raw object and of an image.
  using testing::Writing;
  struct Input {
    StudyObject object;
    std::string name;
    Writing writing = Writing::replacing;
  };
  const Input kInputs[] = {{raw_object(1), "prog"},
                           {raw_object(testing::kBlockSize), "prog"},
                           {raw_object(5000), "prog"},
                           {raw_object(65517), "prog"},
                           {raw_object(5000), "sub/prog"},
                           {intel_hex_object(1), "prog"},
                           {intel_hex_object(testing::kBlockSize + 1), "prog"},
                           {intel_hex_object(65517), "prog"},
                           {intel_hex_object(5000), "sub/prog"},
                           {raw_object(1), "prog", Writing::in_place},
                           {raw_object(5000), "prog", Writing::in_place},
                           {intel_hex_object(5000), "prog", Writing::in_place}};
  for (const auto& [object, name, writing] : kInputs) {
    SCOPED_TRACE(name + ", " + object.label +
                 (writing == Writing::in_place ? ", written in place" : ""));
    Scene scene(object.bytes, name, writing);
    const RunResult clean = scene.run_faulty("");
    ASSERT_EQ(clean.exit_status, 0) << clean.standard_error << clean.standard_output;
    std::string problem;
    bool made_every_call = false;
    EXPECT_TRUE(places_of(read_trace(scene.trace_path()), testing::run_input_of(object.bytes),
                          problem, &made_every_call, writing) &&
                made_every_call)
        << problem;
  }
}

}  // namespace
}  // namespace vxpack::faults
