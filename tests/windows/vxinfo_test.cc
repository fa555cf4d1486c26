// vxinfo.exe on real files: the report and the messages byte for byte as
// on Linux (lines end in LF alone), the exit statuses, the command line as
// the C runtime splits it, and the report in a console window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/console_text.h"
#include "vxinfo/run_cases.h"
#include "windows/windows_harness.h"

namespace vxpack::windows_testing {
namespace {

namespace fs = std::filesystem;
using testing::RunCase;

std::string sound_file() { return testing::run_cases_detail::sound_file(); }
const std::string kSoundBlock(testing::run_cases_detail::kSoundBlock);

// A report's blocks, one per file (a line that does not start with a blank
// starts one), sorted: the order in which a directory lists its files is
// the system's.
std::vector<std::string> sorted_blocks(const std::string& report) {
  std::vector<std::string> blocks;
  for (std::size_t start = 0; start < report.size();) {
    const std::size_t end = std::min(report.find('\n', start), report.size() - 1) + 1;
    if (blocks.empty() || report[start] != ' ') blocks.emplace_back();
    blocks.back() += report.substr(start, end - start);
    start = end;
  }
  std::sort(blocks.begin(), blocks.end());
  return blocks;
}

TEST(WindowsVxinfo, EachRunCaseGivesTheBytesItGivesOnLinux) {
  for (const RunCase& c : testing::run_cases()) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const testing::Snapshot before = testing::prepare_run_case(c, dir.path());
    const RunResult result = run_vxinfo(c.arguments, {.directory = dir.path().string()});
    ASSERT_FALSE(result.timed_out);
    testing::expect_run_case_outcome(c, dir.path(), before, static_cast<int>(result.exit_code),
                                     result.standard_output, result.standard_error);
  }
}

TEST(WindowsVxinfo, AReportThatCannotBeWrittenIs74) {
  TempDir dir;
  write_file(dir / "sound.85g", sound_file());
  const RunResult lost =
      run_vxinfo({"sound.85g"}, {.directory = dir.path().string(), .output_unread = true});
  EXPECT_EQ(lost.exit_code, 74u);
  EXPECT_EQ(lost.standard_error, "vxinfo: cannot write the report to standard output\n");
  // With --quiet there is no report to lose.
  const RunResult quiet =
      run_vxinfo({"-q", "sound.85g"}, {.directory = dir.path().string(), .output_unread = true});
  EXPECT_EQ(quiet.exit_code, 0u);
  EXPECT_EQ(quiet.standard_error, "");
}

// "-" is standard input, here a file cmd.exe gives it.
TEST(WindowsVxinfo, ReadsStandardInputForDash) {
  TempDir dir;
  write_file(dir / "sound.85g", sound_file());
  const BuildProgramsOnPath programs;
  // Wine's cmd.exe without a console hands its children no standard
  // handles of a redirection: the run shares the test's console.
  const RunResult result = run("cmd /c vxinfo - < sound.85g",
                               {.directory = dir.path().string(), .console = ConsoleUse::shared});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u) << result.standard_error;
  EXPECT_EQ(result.standard_output, "(standard input)" + kSoundBlock.substr(kSoundBlock.find(':')));
}

// The words as the C runtime splits the command line: quotes hold blanks
// and are taken away, and a word with * or ?, which no Windows file name
// holds, is the names it matches, as a Unix shell would give them.
TEST(WindowsVxinfo, TakesWordsAsTheCRuntimeSplitsThem) {
  TempDir dir;
  for (const char* name : {"a.85g", "b.85g", "my file.85g", "sub\\c.85g"}) {
    fs::create_directories((dir / name).parent_path());
    write_file(dir / name, sound_file());
  }
  write_file(dir / "a.txt", "no link file");
  fs::create_directory(dir / "out dir");
  const auto block_of = [](const std::string& name) {
    return name + kSoundBlock.substr(kSoundBlock.find(':'));
  };
  struct Case {
    std::string arguments;
    std::string standard_output;
  };
  const Case cases[] = {
      {"\"my file.85g\"", block_of("my file.85g")},
      {"\"my \"file.85g", block_of("my file.85g")},
      {"-q\t a.85g", ""},
      {"*.85g", block_of("a.85g") + block_of("b.85g") + block_of("my file.85g")},
      {"?.85g", block_of("a.85g") + block_of("b.85g")},
      {"sub\\*", block_of("sub\\c.85g")},
      {"-x -C \"out dir\" a.85g",
       block_of("a.85g") + "    wrote \"out dir/demo.obj\", packed again by: vxpack demo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const RunResult result =
        run(program_command(vxinfo_exe(), c.arguments), {.directory = dir.path().string()});
    EXPECT_EQ(result.exit_code, 0u) << result.standard_error;
    EXPECT_EQ(sorted_blocks(result.standard_output), sorted_blocks(c.standard_output));
  }
  EXPECT_EQ(read_file(dir / "out dir" / "demo.obj"), testing::worked_examples()[0].object);

  // A pattern that matches nothing stays as it was: a name no file has.
  const RunResult none =
      run(program_command(vxinfo_exe(), "none*.85g"), {.directory = dir.path().string()});
  EXPECT_EQ(none.exit_code, 66u);
  EXPECT_EQ(none.standard_output, "");
  EXPECT_EQ(none.standard_error, testing::vxinfo_cannot_open("none*.85g", EILSEQ) + "\n");
}

// In a console window the report and the messages go on from where the
// cursor stood, each line from the first column of the next row: a line
// feed alone ends a line there. Nothing is cleared, nothing waits.
TEST(WindowsVxinfo, TheReportInAConsoleGoesOnBelowWhatWasThere) {
  ASSERT_TRUE(TestConsole::available())
      << "this test needs a console: run it through with-console (scripts/test-windows)";
  TempDir dir;
  write_file(dir / "sound.85g", sound_file());
  TestConsole console;
  constexpr int kColumns = 160;
  console.reset(kColumns, 25, FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE, 'X');

  const RunResult result =
      run_vxinfo({"sound.85g", "missing.85g"}, {.directory = dir.path().string(),
                                                .console = ConsoleUse::shared,
                                                .streams_on_console = true});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 66u);
  std::vector<std::string> expected;
  std::string report = kSoundBlock + testing::vxinfo_cannot_open("missing.85g", ENOENT) + "\n";
  for (std::size_t start = 0; start < report.size();) {
    const std::size_t end = report.find('\n', start);
    const std::string line = report.substr(start, end - start);
    expected.push_back(line + std::string(kColumns - line.size(), 'X'));
    start = end + 1;
  }
  const std::vector<std::string> rows = console.rows();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 4), expected);
  for (std::size_t row = 4; row < rows.size(); ++row) {
    EXPECT_EQ(rows[row], std::string(kColumns, 'X')) << "row " << row + 1;
  }
  EXPECT_EQ(console.cursor(), std::make_pair(1, 5));
}

}  // namespace
}  // namespace vxpack::windows_testing
