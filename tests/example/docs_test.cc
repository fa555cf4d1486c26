// What a user meets besides the program: the man page and the build
// presets.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kSource = VXPACK_SOURCE_DIR;
const std::filesystem::path kManPage = kSource / "doc" / "vxpack.1";
const std::filesystem::path kManPages[] = {kManPage, kSource / "doc" / "vxinfo.1"};

TEST(ManPage, MandocFindsNothingToWarnAbout) {
  ASSERT_STRNE(VXPACK_MANDOC, "") << "mandoc is not installed (scripts/test installs it)";
  for (const auto& page : kManPages) {
    SCOPED_TRACE(page.filename().string());
    const RunResult lint = run(VXPACK_MANDOC, {"-Tlint", "-W", "warning", page.string()});
    EXPECT_EQ(lint.exit_status, 0);
    EXPECT_EQ(lint.standard_output + lint.standard_error, "");
  }
}

TEST(ManPage, ManFormatsItWithoutWarnings) {
  if (std::string(VXPACK_MAN).empty()) GTEST_SKIP() << "man or groff is not installed";
  for (const auto& page : kManPages) {
    SCOPED_TRACE(page.filename().string());
    const RunResult formatted =
        run(VXPACK_MAN, {"--warnings", "-l", page.string()},
            {.environment = {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat", "LC_ALL=C.UTF-8"}});
    EXPECT_EQ(formatted.exit_status, 0);
    EXPECT_EQ(formatted.standard_error, "");
    EXPECT_NE(formatted.standard_output.find("SYNOPSIS"), std::string::npos);
  }
}

// A preset that names a missing configure preset, or a file CMake cannot
// parse, fails here rather than on a user's first `cmake --preset`.
TEST(Presets, CMakeReadsTheOrdinarySanitizerAndReleaseBuilds) {
  for (const std::string kind : {"configure", "build", "test"}) {
    SCOPED_TRACE(kind + " presets");
    const RunResult listed = run(VXPACK_CMAKE, {"--list-presets=" + kind}, {.directory = kSource});
    ASSERT_EQ(listed.exit_status, 0) << listed.standard_error;
    for (const std::string name : {"default", "sanitize", "release"}) {
      EXPECT_NE(listed.standard_output.find('"' + name + '"'), std::string::npos)
          << name << " missing from:\n"
          << listed.standard_output;
    }
  }
}

}  // namespace
}  // namespace vxpack::testing
