// What a user meets besides the program: the man page, the install rules
// and the build presets.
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

// An installed vxpack is the built one: same bytes out, same lines shown.
TEST(Install, PutsBinaryAndManPageUnderThePrefix) {
  TempDir prefix;
  const RunResult installed =
      run(VXPACK_CMAKE, {"--install", VXPACK_BINARY_DIR, "--prefix", prefix.path().string()},
          {.timeout = 60s});
  ASSERT_EQ(installed.exit_status, 0) << installed.standard_output << installed.standard_error;
  EXPECT_EQ(read_file(prefix / "share/man/man1/vxpack.1"), read_file(kManPage));

  const std::string object = read_file(kSource / "examples" / "hello.obj");
  TempDir with_installed, with_built;
  write_file(with_installed / "hello.obj", object);
  write_file(with_built / "hello.obj", object);
  const RunResult from_installed =
      run((prefix / "bin/vxpack").string(), {"hello", "vx"}, {.directory = with_installed.path()});
  const RunResult from_built = run_vxpack({"hello", "vx"}, {.directory = with_built.path()});

  ASSERT_EQ(from_installed.exit_status, 0) << from_installed.standard_error;
  ASSERT_EQ(from_built.exit_status, 0) << from_built.standard_error;
  EXPECT_EQ(from_installed.standard_error, from_built.standard_error);
  EXPECT_EQ(read_file(with_installed / "hello.85g"), read_file(with_built / "hello.85g"));

  // vxinfo beside it, with its page, reads what was packed.
  EXPECT_EQ(read_file(prefix / "share/man/man1/vxinfo.1"), read_file(kSource / "doc" / "vxinfo.1"));
  const RunResult checked =
      run((prefix / "bin/vxinfo").string(), {"hello.85g"}, {.directory = with_installed.path()});
  EXPECT_EQ(checked.exit_status, 0) << checked.standard_error;
  EXPECT_EQ(checked.standard_output,
            run_vxinfo({"hello.85g"}, {.directory = with_built.path()}).standard_output);
  EXPECT_NE(checked.standard_output.find("hello.85g: TI-85 link file, 1 variable, checksum ok\n"),
            std::string::npos);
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
