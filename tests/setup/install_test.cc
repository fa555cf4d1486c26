// `cmake --install`: every program and manual page under the prefix, and
// the installed vxpack is the one built.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "setup/installed_files.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

using namespace std::chrono_literals;

TEST(Install, PutsTheProgramsAndTheirManualPagesUnderThePrefix) {
  TempDir prefix;
  const RunResult installed =
      run(VXPACK_CMAKE, {"--install", VXPACK_BINARY_DIR, "--prefix", prefix.path().string()},
          {.timeout = 60s});
  ASSERT_EQ(installed.exit_status, 0) << installed.standard_output << installed.standard_error;
  for (const std::string& page : installed_manual_pages()) {
    EXPECT_EQ(read_file(prefix / ("share/man/" + manual_page_place(page))), read_file(page));
  }
  for (const std::string& program : installed_programs()) {
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / ("bin/" + program))) << program;
  }
  expect_packs_the_example_as_built(prefix / "bin");
}

}  // namespace
}  // namespace vxpack::testing
