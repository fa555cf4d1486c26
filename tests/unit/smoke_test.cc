/*
 * Packs a four-byte object with a zero byte inside, then checks the exit status, file size,
 * closing checksum and messages.
 */
#include <gtest/gtest.h>

#include "support/subprocess.h"

namespace vxpack::testing {

TEST(Smoke, WorkedExampleComesOutWhole) {
  TempDir dir;
  write_file(dir / "demo.obj", std::string("Hi\0\xC9", 4));
  const RunResult result = run_vxpack({"demo"}, {.directory = dir.path()});
  EXPECT_EQ(result.exit_status, 0);
  const std::string file = read_file(dir / "demo.85g");
  // 53 bytes of head, 2 of data-section length, 22 of data and 2 of checksum.
  ASSERT_EQ(file.size(), 79u);
  EXPECT_EQ(file.substr(77), std::string("\xCE\x04", 2));
  EXPECT_EQ(result.standard_error, "Files opened\n4/4 bytes copied\nWriting checksum. . .\nDone.\n");
}

}  // namespace vxpack::testing
