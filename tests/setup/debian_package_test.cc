// The Debian package, made by cpack from this build as a user makes it:
// its name and control fields, the files it holds, the program it unpacks
// to, and lintian's verdict.
#include <elf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "setup/installed_files.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kSource = VXPACK_SOURCE_DIR;

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \n") - first + 1);
}

// The .deb that the test debian_package_made packed from this build.
class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    architecture_ = trimmed(run(VXPACK_DPKG, {"--print-architecture"}).standard_output);
  }

  void SetUp() override {
    ASSERT_FALSE(architecture_.empty());
    ASSERT_TRUE(fs::exists(package())) << "no " << package();
  }

  static fs::path package() {
    return fs::path(VXPACK_PACKAGE_DIRECTORY) /
           ("vxpack_" VXPACK_VERSION "_" + architecture_ + ".deb");
  }

  // Unpacks the package into `root`, as dpkg would into /.
  static void unpack_into(const TempDir& root) {
    const RunResult unpacked =
        run(VXPACK_DPKG_DEB, {"-x", package().string(), root.path().string()});
    ASSERT_EQ(unpacked.exit_status, 0) << unpacked.standard_error;
  }

  static std::string field(const std::string& name) {
    return trimmed(run(VXPACK_DPKG_DEB, {"--field", package().string(), name}).standard_output);
  }

  static std::string architecture_;
};

std::string DebianPackage::architecture_;

// The program is dynamically linked when it names a program interpreter.
bool is_dynamically_linked(const fs::path& program) {
  const std::string image = read_file(program);
  if (image.size() < sizeof(Elf64_Ehdr)) return false;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  for (int index = 0; index < header->e_phnum; ++index) {
    const std::size_t at = header->e_phoff + static_cast<std::size_t>(index) * header->e_phentsize;
    if (at + sizeof(Elf64_Phdr) > image.size()) return false;
    if (reinterpret_cast<const Elf64_Phdr*>(image.data() + at)->p_type == PT_INTERP) return true;
  }
  return false;
}

// The manual page's NAME line says what the package's synopsis says.
std::string manual_page_summary(const fs::path& page) {
  std::istringstream lines(read_file(page));
  for (std::string line; std::getline(lines, line);) {
    if (line != ".SH NAME") continue;
    std::getline(lines, line);
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    return line.substr(line.find(" - ") + 3);
  }
  return "";
}

TEST_F(DebianPackage, ControlFieldsNameAndDescribeTheProgram) {
  EXPECT_EQ(field("Package"), "vxpack");
  EXPECT_EQ(field("Version"), VXPACK_VERSION);
  EXPECT_EQ(field("Architecture"), architecture_);
  EXPECT_EQ(field("Section"), "devel");
  EXPECT_EQ(field("Priority"), "optional");
  EXPECT_TRUE(std::regex_match(field("Maintainer"), std::regex(R"([^<>]+ <[^<>@ ]+@[^<>@ ]+>)")))
      << field("Maintainer");

  std::istringstream description(field("Description"));
  std::string synopsis, first_detail;
  std::getline(description, synopsis);
  std::getline(description, first_detail);
  EXPECT_EQ(synopsis, manual_page_summary(kSource / "doc/vxpack.1"));
  EXPECT_FALSE(trimmed(first_detail).empty()) << "no extended description";
}

TEST_F(DebianPackage, DependsOnNothingUnlessTheProgramIsLinkedDynamically) {
  TempDir root;
  ASSERT_NO_FATAL_FAILURE(unpack_into(root));
  for (const std::string& program : installed_programs()) {
    SCOPED_TRACE(program);
    if (is_dynamically_linked(root / "usr/bin" / program)) {
      EXPECT_NE(field("Depends").find("libc6"), std::string::npos) << field("Depends");
    } else {
      EXPECT_EQ(field("Depends"), "");
    }
  }
}

// Every file, with its mode and owner: the programs, their manual pages
// compressed, and what a Debian package must carry, with lintian's
// override for statically linked programs where there are some.
TEST_F(DebianPackage, HoldsTheProgramsTheirManualPagesAndTheCopyright) {
  TempDir root;
  ASSERT_NO_FATAL_FAILURE(unpack_into(root));
  const RunResult listed = run(VXPACK_DPKG_DEB, {"--contents", package().string()});
  ASSERT_EQ(listed.exit_status, 0) << listed.standard_error;
  std::map<std::string, std::string> files;  // path -> "mode owner"
  std::istringstream lines(listed.standard_output);
  for (std::string mode, owner, size, date, time, path;
       lines >> mode >> owner >> size >> date >> time >> path;) {
    if (mode.front() != 'd') files[path] = mode + " " + owner;
  }

  std::map<std::string, std::string> expected{
      {"./usr/share/doc/vxpack/copyright", "-rw-r--r-- root/root"},
      {"./usr/share/doc/vxpack/changelog.gz", "-rw-r--r-- root/root"},
  };
  for (const std::string& program : installed_programs()) {
    expected["./usr/bin/" + program] = "-rwxr-xr-x root/root";
    if (!is_dynamically_linked(root / "usr/bin" / program)) {
      expected["./usr/share/lintian/overrides/vxpack"] = "-rw-r--r-- root/root";
    }
  }
  for (const std::string& page : installed_manual_pages()) {
    expected["./usr/share/man/" + manual_page_place(page) + ".gz"] = "-rw-r--r-- root/root";
  }
  EXPECT_EQ(files, expected) << listed.standard_output;
}

// What the package unpacks to is the program as built, with the manual
// pages as written.
TEST_F(DebianPackage, UnpackedProgramPacksTheExampleAsTheBuiltOneDoes) {
  TempDir root;
  ASSERT_NO_FATAL_FAILURE(unpack_into(root));

  for (const std::string& page : installed_manual_pages()) {
    const fs::path packed = root / ("usr/share/man/" + manual_page_place(page) + ".gz");
    const RunResult expanded = run("/bin/sh", {"-c", "exec gzip -dc -- \"$0\"", packed.string()});
    EXPECT_EQ(expanded.exit_status, 0) << expanded.standard_error;
    EXPECT_TRUE(expanded.standard_output == read_file(page)) << packed << " is not " << page;
  }
  expect_packs_the_example_as_built(root / "usr/bin");
}

// The copyright file in Debian's machine-readable format: every file under
// the MIT licence of the vxpack authors, with the licence's text as LICENSE
// at the top of the source tree gives it.
TEST_F(DebianPackage, CopyrightIsMachineReadableAndGivesTheLicence) {
  TempDir root;
  ASSERT_NO_FATAL_FAILURE(unpack_into(root));
  std::istringstream lines(read_file(root / "usr/share/doc/vxpack/copyright"));
  std::vector<std::map<std::string, std::string>> paragraphs(1);
  std::string field;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      if (!paragraphs.back().empty()) paragraphs.emplace_back();
    } else if (line.front() == ' ') {
      paragraphs.back()[field] += "\n" + (line == " ." ? "" : line.substr(1));
    } else {
      const std::size_t colon = line.find(": ");
      ASSERT_NE(colon, std::string::npos) << line;
      field = line.substr(0, colon);
      paragraphs.back()[field] = line.substr(colon + 2);
    }
  }
  if (paragraphs.back().empty()) paragraphs.pop_back();
  ASSERT_EQ(paragraphs.size(), 3u);
  EXPECT_EQ(paragraphs[0]["Format"],
            "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  EXPECT_EQ(paragraphs[0]["Upstream-Name"], "vxpack");
  EXPECT_EQ(paragraphs[1]["Files"], "*");
  EXPECT_TRUE(paragraphs[1]["Copyright"].ends_with(" the vxpack authors"))
      << paragraphs[1]["Copyright"];
  EXPECT_EQ(paragraphs[1]["License"], "MIT");

  // LICENSE: its title, its copyright line, then the text the copyright
  // file carries under "License: MIT".
  const std::string licence = read_file(kSource / "LICENSE");
  ASSERT_TRUE(
      licence.starts_with("MIT License\n\nCopyright (c) " + paragraphs[1]["Copyright"] + "\n\n"))
      << licence.substr(0, 80);
  const std::string text = licence.substr(licence.find("\n\nPermission") + 2);
  EXPECT_EQ(paragraphs[2]["License"], "MIT\n" + text.substr(0, text.size() - 1));
}

TEST_F(DebianPackage, LintianFindsNoError) {
  const RunResult checked =
      run(VXPACK_LINTIAN, {"--fail-on", "error", package().string()}, {.timeout = 240s});
  EXPECT_EQ(checked.exit_status, 0) << checked.standard_output << checked.standard_error;
  EXPECT_EQ(checked.standard_output.find("E: "), std::string::npos) << checked.standard_output;
}

}  // namespace
}  // namespace vxpack::testing
