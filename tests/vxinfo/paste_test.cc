// The command under an extracted object, pasted into a shell: run by dash
// and by bash, with a stand-in vxpack on PATH that notes its arguments and
// then runs the real one, it gives vxpack exactly the variable's name and
// the keywords and runs nothing else; the group file vxpack makes from the
// object is the one it came from. Where no command can give vxpack the
// name, the line says so instead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "link_file_maker.h"
#include "support/files.h"
#include "support/group_file.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kCommandStart = "packed again by: vxpack ";
constexpr std::string_view kInWords =
    "packed again under a name a command can give vxpack by: vxpack NAME";

// The keywords that make each flag byte, as the user would type them.
const std::map<std::uint8_t, std::vector<std::string>>& keywords_by_flag_byte() {
  static const std::map<std::uint8_t, std::vector<std::string>> table = {
      {0xFD, {}},
      {0xDD, {"vx"}},
      {0xBD, {"start"}},
      {0x7D, {"end"}},
      {0x9D, {"vx", "start"}},
      {0x5D, {"vx", "end"}},
      {0x3D, {"start", "end"}},
      {0x1D, {"vx", "start", "end"}},
      {0x66, {"lib"}},
  };
  return table;
}

// Names that a shell would take for something else: expansions, quotes,
// redirections that make a file "p", separators, patterns, blanks.
const std::vector<std::string>& hostile_names() {
  static const std::vector<std::string> names = {
      "$(>p)", "`>p`", ";>p", "&>p", "|>p", ">p", "<p", "a;>p", "'>p'", "\">p\"", "'$(>p)'",
      "$HOME", "${HOME}", "~", "~root", "*", "?", "[ab]", "{a,b}", "!!", "#x", "-x", "--x", "a'b",
      "it's", "'", "\"", "''", "\"\"", "$'x'", "%1", "=ls", "a=b", "a\"b'c", "$0", "$@", "$*", "$?",
      "$$", "!x", "^x", "x&", "(>p)", "{>p;}", "a b", " a", "a ", "a\x7F", "\x80x", "caf\xC3\xA9",
      // vxpack's own options, and the TI-85's Greek letters (0x80 up).
      "-h", "--help", "-V", "-\x80",
      "\x80"
      "BCDEFGH",
      "\xC1\xC2\x9B\xFF", "\x80'%\\"};
  return names;
}

std::vector<std::string> split_at_zero_bytes(const std::string& bytes) {
  std::vector<std::string> words;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find('\0', start);
    words.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

class PasteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(bin_ / "bin");
    write_file(bin_ / "bin" / "vxpack",
               "#!/bin/sh\n"
               "printf '%s\\0' \"$@\" > \"$STANDIN_CALLS/call.$$\"\n"
               "exec \"$REAL_VXPACK\" \"$@\"\n");
    std::filesystem::permissions(bin_ / "bin" / "vxpack", std::filesystem::perms::owner_all);
    std::filesystem::create_directory(bin_ / "calls");
  }

  // Extracts `name`'s program and, where the line gives a command, runs it
  // in each shell.
  void check(const std::string& name, std::uint8_t flag_byte) {
    SCOPED_TRACE("name \"" + name + "\"");
    TempDir dir;
    const std::string object = sample_object(30, "Paste");
    const std::string group_file = expected_group_file(name, object, flag_byte);
    write_file(dir / "in.85g", group_file);
    std::filesystem::create_directory(dir / "out");
    const RunResult extracted =
        run_vxinfo({"-x", "-C", "out", "in.85g"}, {.directory = dir.path()});
    if (name == "." || name.find_first_of("/\\:") != std::string::npos) {
      EXPECT_EQ(extracted.exit_status, 1);
      EXPECT_THAT(extracted.standard_error, HasSubstr("its name cannot be a file name"));
      return;
    }
    ASSERT_EQ(extracted.exit_status, 0) << extracted.standard_error;
    const std::string& report = extracted.standard_output;
    const std::size_t line_start = report.find("    wrote ");
    ASSERT_NE(line_start, std::string::npos) << report;
    const std::string line = report.substr(line_start, report.find('\n', line_start) - line_start);
    const std::size_t command_at = line.find(kCommandStart);
    // vxpack splits its words at blanks, quoted or not: no command gives it
    // such a name, nor one with a control byte. Bytes from 0x80 up are made
    // by printf.
    const bool carried =
        name.find(' ') == std::string::npos && std::all_of(name.begin(), name.end(), [](char c) {
          return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) != 0x7F;
        });
    if (!carried) {
      EXPECT_EQ(command_at, std::string::npos) << line;
      EXPECT_THAT(line, HasSubstr(kInWords));
      return;
    }
    ASSERT_NE(command_at, std::string::npos) << line;
    const std::string command = line.substr(command_at + kCommandStart.size() - 7);
    ++commands_;

    // A name vxpack would take for an option is given as a path.
    std::vector<std::string> expected_words = {name[0] == '-' ? "./" + name : name};
    const auto& keywords = keywords_by_flag_byte().at(flag_byte);
    expected_words.insert(expected_words.end(), keywords.begin(), keywords.end());
    for (const char* shell : {"/bin/dash", "/bin/bash"}) {
      SCOPED_TRACE(std::string(shell) + " -c '" + command + "'");
      std::filesystem::remove(dir / "out" / (name + ".85g"));
      for (const auto& call : std::filesystem::directory_iterator(bin_ / "calls")) {
        std::filesystem::remove(call.path());
      }
      const RunResult pasted =
          run(shell, {"-c", command},
              {.directory = dir / "out",
               .environment = {"PATH=" + (bin_ / "bin").string() + ":/usr/bin:/bin",
                               "STANDIN_CALLS=" + (bin_ / "calls").string(),
                               std::string("REAL_VXPACK=") + vxpack_binary()}});
      EXPECT_EQ(pasted.exit_status, 0) << pasted.standard_error;
      const std::vector<std::string> calls = list_directory(bin_ / "calls");
      ASSERT_EQ(calls.size(), 1u) << "vxpack ran " << calls.size() << " times";
      EXPECT_EQ(split_at_zero_bytes(read_file(bin_ / "calls" / calls[0])), expected_words);
      // Nothing else ran: the object and the group file vxpack made from
      // it, the one it came from, are all there is.
      EXPECT_EQ(list_directory(dir / "out"),
                (std::vector<std::string>{name + ".85g", name + ".obj"}));
      EXPECT_EQ(read_file(dir / "out" / (name + ".85g")), group_file);
      EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"in.85g", "out"}));
    }
  }

  TempDir bin_;
  int commands_ = 0;
};

TEST_F(PasteTest, EveryPrintableByteAsANameGivesVxpackExactlyThatName) {
  std::size_t round = 0;
  for (int byte = 0x20; byte < 0x7F; ++byte) {
    const auto flag = std::next(keywords_by_flag_byte().begin(),
                                static_cast<long>(round++ % keywords_by_flag_byte().size()));
    check(std::string(1, static_cast<char>(byte)), flag->first);
  }
  // All but the blank and the four that are no file name.
  EXPECT_EQ(commands_, 0x7F - 0x20 - 5);
}

TEST_F(PasteTest, HostileNamesRunNothingButVxpack) {
  std::size_t round = 0;
  for (const std::string& name : hostile_names()) {
    const auto flag = std::next(keywords_by_flag_byte().begin(),
                                static_cast<long>(round++ % keywords_by_flag_byte().size()));
    check(name, flag->first);
  }
  EXPECT_GT(commands_, 40);
}

}  // namespace
}  // namespace vxpack::testing
