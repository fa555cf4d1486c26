// The files the real binary writes for the hand-worked examples.
#include <gtest/gtest.h>

#include "support/subprocess.h"
#include "worked_examples.h"

namespace vxpack::testing {
namespace {

// Runs the vxpack binary on each worked example in a fresh directory and compares its exit status,
// group file and both output streams with the expected ones.
TEST(BinaryOutput, WorkedExamplesComeOutWhole) {
  for (const WorkedExample& example : worked_examples()) {
    SCOPED_TRACE(example.label);
    TempDir dir;
    write_file(dir / (example.name + ".obj"), example.object);
    // The name goes in without an extension: the object is stored under .obj and the result is
    // looked for under .85g.
    std::vector<std::string> arguments{example.name};
    arguments.insert(arguments.end(), example.keywords.begin(), example.keywords.end());

    const RunResult result = run_vxpack(arguments, {.directory = dir.path()});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(dir / (example.name + ".85g")), example.file);
    const std::string size = std::to_string(example.object.size());
    // A single progress line is expected, so a 4-byte object gives "4/4 bytes copied".
    EXPECT_EQ(result.standard_error, "Files opened\n" + size + "/" + size +
                                         " bytes copied\nWriting checksum. . .\nDone.\n");
    EXPECT_EQ(result.standard_output, "");
  }
}

}  // namespace
}  // namespace vxpack::testing
