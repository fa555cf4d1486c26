// The Debian package as a user without the test libraries makes it:
// `cmake --workflow --preset deb` in a copy of the source tree, configured
// first with nothing found on the system but a compiler and make, packs a
// .deb whose programs work as the built ones do.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "setup/installed_files.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The source tree without its builds and its history.
void copy_source_tree(const fs::path& to) {
  for (const fs::directory_entry& entry : fs::directory_iterator(VXPACK_SOURCE_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("build") || name.starts_with(".git")) continue;
    fs::copy(entry.path(), to / name, fs::copy_options::recursive);
  }
}

TEST(DebPreset, PacksTheProgramsWithoutAnyTestLibrary) {
  TempDir source;
  copy_source_tree(source.path());
  // CMake looks in none of the system's places: every test library and
  // program is missing, as on a machine that has only the build tools.
  const RunResult configured = run(
      VXPACK_CMAKE,
      {"--preset", "deb", "-DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF",
       "-DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF", "-DCMAKE_CXX_COMPILER=" VXPACK_CXX_COMPILER,
       "-DCMAKE_MAKE_PROGRAM=" VXPACK_MAKE_PROGRAM},
      {.directory = source.path(), .timeout = 120s});
  ASSERT_EQ(configured.exit_status, 0) << configured.standard_output << configured.standard_error;
  EXPECT_FALSE(fs::exists(source / "build-deb" / "tests")) << "the test tree was configured";

  const RunResult workflow = run(VXPACK_CMAKE, {"--workflow", "--preset", "deb"},
                                 {.directory = source.path(), .timeout = 280s});
  ASSERT_EQ(workflow.exit_status, 0) << workflow.standard_output << workflow.standard_error;
  EXPECT_EQ(workflow.standard_output.find("Test project"), std::string::npos)
      << "the workflow ran tests";

  std::string architecture = run(VXPACK_DPKG, {"--print-architecture"}).standard_output;
  while (!architecture.empty() && architecture.back() == '\n') architecture.pop_back();
  const fs::path package =
      source / "build-deb" / ("vxpack_" VXPACK_VERSION "_" + architecture + ".deb");
  ASSERT_TRUE(fs::exists(package)) << workflow.standard_output;
  TempDir root;
  const RunResult unpacked = run(VXPACK_DPKG_DEB, {"-x", package.string(), root.path().string()});
  ASSERT_EQ(unpacked.exit_status, 0) << unpacked.standard_error;
  for (const std::string& page : installed_manual_pages()) {
    EXPECT_TRUE(fs::exists(root / ("usr/share/man/" + manual_page_place(page) + ".gz"))) << page;
  }
  EXPECT_TRUE(fs::exists(root / "usr/share/doc/vxpack/copyright"));
  expect_packs_the_example_as_built(root / "usr/bin");
}

}  // namespace
}  // namespace vxpack::testing
