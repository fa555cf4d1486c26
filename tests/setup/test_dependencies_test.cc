// Configuring vxpack on a machine that lacks what the tests need: the
// program alone still configures, and asking for the tests names, in one
// message, every missing Debian package, exactly those that
// scripts/install-test-deps installs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kSource = VXPACK_SOURCE_DIR;

// Configures the source tree afresh in `build`, with this build's compiler
// and make. With `find_nothing`, CMake looks in none of the system's places,
// so every library and program the tests need is missing.
RunResult configure(const TempDir& build, bool find_nothing, std::vector<std::string> options,
                    std::vector<std::string> environment = {}) {
  std::vector<std::string> arguments{"-S",
                                     kSource.string(),
                                     "-B",
                                     build.path().string(),
                                     "-G",
                                     VXPACK_CMAKE_GENERATOR,
                                     "-DCMAKE_CXX_COMPILER=" VXPACK_CXX_COMPILER,
                                     "-DCMAKE_MAKE_PROGRAM=" VXPACK_MAKE_PROGRAM};
  if (find_nothing) {
    arguments.insert(arguments.end(), {"-DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF",
                                       "-DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF"});
  }
  arguments.insert(arguments.end(), options.begin(), options.end());
  return run(VXPACK_CMAKE, arguments, {.environment = std::move(environment), .timeout = 120s});
}

std::vector<std::string> sorted_words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  std::sort(words.begin(), words.end());
  return words;
}

// The packages the configure message names: the words after "missing:" up
// to the paragraph's end (CMake folds the message's lines).
std::vector<std::string> named_packages(const std::string& configure_output) {
  const std::string lead = "which are missing:";
  const std::size_t start = configure_output.find(lead);
  if (start == std::string::npos) return {};
  const std::size_t from = start + lead.size();
  return sorted_words(configure_output.substr(from, configure_output.find("\n\n", from) - from));
}

std::vector<std::string> packages_the_script_installs() {
  const RunResult listed = run((kSource / "scripts/install-test-deps").string(), {"--list"});
  EXPECT_EQ(listed.exit_status, 0) << listed.standard_error;
  return sorted_words(listed.standard_output);
}

TEST(PlainBuild, ConfiguresWithoutAnyTestLibraryAndLeavesTheTestsOut) {
  TempDir build;
  const RunResult configured = configure(build, true, {});
  ASSERT_EQ(configured.exit_status, 0) << configured.standard_output << configured.standard_error;
  EXPECT_TRUE(std::filesystem::exists(build / "Makefile"));
  EXPECT_FALSE(std::filesystem::exists(build / "tests")) << "the test tree was configured";
}

TEST(TestDependencies, AskingForTheTestsWithNothingFoundNamesEveryPackageTheScriptInstalls) {
  TempDir build;
  const RunResult configured = configure(build, true, {"-DBUILD_TESTING=ON"});
  EXPECT_NE(configured.exit_status, 0);
  EXPECT_EQ(named_packages(configured.standard_error), packages_the_script_installs())
      << configured.standard_error;
  // One message, not one error after another.
  const std::string& output = configured.standard_error;
  std::size_t errors = 0;
  for (std::size_t at = output.find("CMake Error"); at != std::string::npos;
       at = output.find("CMake Error", at + 1)) {
    ++errors;
  }
  EXPECT_EQ(errors, 1u) << output;
}

// What is there is not named: only the packages of the part taken away.
struct PartlyMissing {
  std::string what;
  std::vector<std::string> options;
  std::vector<std::string> environment;
  std::vector<std::string> expected;
};

TEST(TestDependencies, NamesOnlyThePackagesOfWhatIsMissing) {
  TempDir empty_pkg_config_directory;
  const PartlyMissing cases[] = {
      {"GoogleTest not found",
       {"-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"},
       {},
       {"libgmock-dev", "libgtest-dev"}},
      {"no pkg-config",
       {"-DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON"},
       {},
       {"libtifiles-dev", "libvterm-dev", "pkg-config"}},
      {"pkg-config finds no library",
       {},
       {"PKG_CONFIG_LIBDIR=" + empty_pkg_config_directory.path().string(), "PKG_CONFIG_PATH="},
       {"libtifiles-dev", "libvterm-dev"}},
  };
  for (const auto& [what, options, environment, expected] : cases) {
    SCOPED_TRACE(what);
    TempDir build;
    std::vector<std::string> all_options{"-DBUILD_TESTING=ON"};
    all_options.insert(all_options.end(), options.begin(), options.end());
    const RunResult configured = configure(build, false, all_options, environment);
    EXPECT_NE(configured.exit_status, 0);
    EXPECT_EQ(named_packages(configured.standard_error), expected) << configured.standard_error;
  }
}

}  // namespace
}  // namespace vxpack::testing
