// The words of a Windows command line: the program's name skipped, the
// rest split with no quoting at all.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "runtime/process/command_line.h"
#include "runtime/process/command_line_windows.h"
#include "runtime/text/arguments.h"

namespace vxpack {
namespace {

struct CommandLineCase {
  std::string command_line;
  std::string after_name;
  std::vector<std::string> words;
};

TEST(WindowsCommandLine, ProgramNameSkippedRestSplitWithoutQuoting) {
  const CommandLineCase cases[] = {
      {"vxpack demo", " demo", {"demo"}},
      {"vxpack.exe demo start end", " demo start end", {"demo", "start", "end"}},
      {"vxpack", "", {}},
      {"", "", {}},
      {"vxpack\tdemo\tvx", "\tdemo\tvx", {"demo", "vx"}},
      // A quoted name may hold blanks.
      {"\"C:\\Program Files\\vxpack\\vxpack.exe\" demo lib", " demo lib", {"demo", "lib"}},
      {"\"C:\\Program Files\\vxpack.exe\"", "", {}},
      // Quotes open and close stretches anywhere in the name.
      {"C:\\Program\" \"Files\\vxpack.exe demo", " demo", {"demo"}},
      {"\"C:\\a b\"\\vxpack.exe  demo", "  demo", {"demo"}},
      // An unclosed quote takes the whole line as the name.
      {"\"C:\\a b\\vxpack.exe demo", "", {}},
      // After the name quotes are ordinary bytes.
      {"vxpack \"demo start\"", " \"demo start\"", {"\"demo", "start\""}},
      {"vxpack \"\"", " \"\"", {"\"\""}},
      // Other blanks and control bytes separate words, but not the name.
      {"vxpack\ndemo x", " x", {"x"}},
      {"vxpack  demo\r\n\x01vx ", "  demo\r\n\x01vx ", {"demo", "vx"}},
      {"vxpack d\xC3\xA9mo", " d\xC3\xA9mo", {"d\xC3\xA9mo"}},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.command_line);
    const char* rest = runtime::after_program_name(c.command_line.c_str());
    EXPECT_EQ(std::string(rest), c.after_name);

    const char* const pieces[] = {rest};
    const runtime::Arguments arguments(pieces);
    ASSERT_EQ(arguments.count(), c.words.size());
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      EXPECT_EQ(arguments.word(i + 1), c.words[i]) << "word " << i + 1;
    }
    EXPECT_EQ(arguments.word(c.words.size() + 1), "");
  }
}

TEST(WindowsCommandLine, ThisProcessesArgumentsFollowItsName) {
  // The test program is started as `...windows_unit_tests.exe --gtest_...`:
  // whatever the name's quoting, what is left starts at the first option.
  const auto pieces = runtime::command_line(0, nullptr);
  ASSERT_EQ(pieces.size(), 1u);
  const std::string rest = pieces[0];
  const std::string whole = GetCommandLineA();
  ASSERT_LE(rest.size(), whole.size());
  EXPECT_EQ(whole.substr(whole.size() - rest.size()), rest);
  EXPECT_NE(whole.substr(0, whole.size() - rest.size()).find("windows_unit_tests"),
            std::string::npos);
  EXPECT_EQ(rest.find("windows_unit_tests"), std::string::npos);
  EXPECT_NE(rest.find("--gtest"), std::string::npos);
}

}  // namespace
}  // namespace vxpack
