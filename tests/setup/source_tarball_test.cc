// The source tarball, as `cmake --build build --target package_source`
// makes it: the checkout's files under vxpack-VERSION/, none that git
// ignores, and a tree that builds the programs with nothing but the build
// tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "setup/installed_files.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kTopDirectory = "vxpack-" VXPACK_VERSION;

// Makes the tarball in `work` and unpacks it there; returns the tree, or an
// empty path after failing the test.
fs::path unpacked_tarball(const TempDir& work) {
  const fs::path made_in = work / "made", unpacked_in = work / "unpacked";
  fs::create_directories(unpacked_in);
  const RunResult made =
      run(VXPACK_CPACK,
          {"--config", VXPACK_BINARY_DIR "/CPackSourceConfig.cmake", "-B", made_in.string()},
          {.timeout = 120s});
  EXPECT_EQ(made.exit_status, 0) << made.standard_output << made.standard_error;
  const fs::path tarball = made_in / (kTopDirectory + ".tar.gz");
  EXPECT_TRUE(fs::is_regular_file(tarball)) << made.standard_output;
  const RunResult unpacked = run(VXPACK_CMAKE, {"-E", "tar", "xzf", tarball.string()},
                                 {.directory = unpacked_in, .timeout = 60s});
  EXPECT_EQ(unpacked.exit_status, 0) << unpacked.standard_error;
  if (made.exit_status != 0 || unpacked.exit_status != 0) return {};
  // Nothing beside the one top directory.
  std::set<std::string> top;
  for (const fs::directory_entry& entry : fs::directory_iterator(unpacked_in)) {
    top.insert(entry.path().filename().string());
  }
  EXPECT_EQ(top, std::set<std::string>{kTopDirectory});
  return unpacked_in / kTopDirectory;
}

// The files (and links) of `tree`, by their paths inside it.
std::set<std::string> files_of(const fs::path& tree) {
  std::set<std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
    if (!entry.is_directory() || entry.is_symlink()) {
      files.insert(entry.path().lexically_relative(tree).generic_string());
    }
  }
  return files;
}

std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

TEST(SourceTarball, HoldsWhatTheCheckoutTracksAndNothingItIgnores) {
  const std::string git = VXPACK_GIT;
  // Read as whoever runs the tests, whoever owns the checkout.
  const std::vector<std::string> in_source{"-c", "safe.directory=" VXPACK_SOURCE_DIR, "-C",
                                           VXPACK_SOURCE_DIR};
  std::vector<std::string> listing = in_source;
  listing.insert(listing.end(), {"ls-files", "--cached"});
  const RunResult tracked = run(git, listing);
  if (tracked.exit_status != 0) {
    GTEST_SKIP() << "the source tree is no git checkout, so nothing says what it holds: "
                 << tracked.standard_error;
  }
  TempDir work;
  const fs::path tree = unpacked_tarball(work);
  ASSERT_FALSE(tree.empty());
  const std::set<std::string> packed = files_of(tree);

  // Every tracked file, but those deleted from the checkout and not yet
  // committed.
  for (const std::string& file : lines_of(tracked.standard_output)) {
    if (!fs::exists(fs::path(VXPACK_SOURCE_DIR) / file)) continue;
    EXPECT_TRUE(packed.contains(file)) << file << " is not in the tarball";
  }
  // Nothing git ignores, nor git's own.
  std::string paths;
  for (const std::string& file : packed) {
    EXPECT_FALSE(file == ".git" || file.starts_with(".git/")) << file;
    paths += file + "\n";
  }
  std::vector<std::string> checking = in_source;
  checking.insert(checking.end(), {"check-ignore", "--no-index", "--stdin"});
  const RunResult ignored = run(git, checking, {.standard_input = paths});
  EXPECT_EQ(ignored.standard_output, "") << "files git ignores are in the tarball";
  EXPECT_EQ(ignored.exit_status, 1) << ignored.standard_error;
}

TEST(SourceTarball, BuildsTheProgramsWithTheBuildToolsAlone) {
  TempDir work;
  const fs::path tree = unpacked_tarball(work);
  ASSERT_FALSE(tree.empty());
  const fs::path build = work / "build";
  const RunResult configured = run(
      VXPACK_CMAKE,
      {"-S", tree.string(), "-B", build.string(), "-DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF",
       "-DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF", "-DCMAKE_CXX_COMPILER=" VXPACK_CXX_COMPILER,
       "-DCMAKE_MAKE_PROGRAM=" VXPACK_MAKE_PROGRAM},
      {.timeout = 120s});
  ASSERT_EQ(configured.exit_status, 0) << configured.standard_output << configured.standard_error;
  const RunResult built =
      run(VXPACK_CMAKE, {"--build", build.string(), "--parallel", "2"}, {.timeout = 280s});
  ASSERT_EQ(built.exit_status, 0) << built.standard_output << built.standard_error;
  expect_packs_the_example_as_built(build);
}

}  // namespace
}  // namespace vxpack::testing
