// The conversion run's screen in a real terminal: the messages on their
// rows, the progress text rewritten in place, and where a failure's report
// stands.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/console_model.h"
#include "support/console_text.h"
#include "support/failure_cases.h"
#include "support/keyword_sets.h"
#include "support/objects.h"
#include "support/run_contract.h"
#include "terminal/harness.h"

namespace vxpack::testing {
namespace {

// Whether `wanted` appear in `seen` in this order, others in between.
bool appear_in_order(const std::vector<std::string>& seen, const std::vector<std::string>& wanted) {
  // The search for each text starts behind the match of the one before, so order counts and a
  // repeated text needs an entry of its own: {"10", "10"} is not found in {"10", "20"}. An empty
  // `wanted` gives true.
  auto next = seen.begin();
  for (const auto& text : wanted) {
    next = std::find(next, seen.end(), text);
    if (next == seen.end()) return false;
    ++next;
  }
  return true;
}

// Call this after wait_for_exit(), as unread_input() throws while the program runs. Empty unread
// input means that no bytes are left over for whatever reads the terminal next.
void expect_terminal_restored(TerminalSession& session) {
  EXPECT_EQ(session.mode(), session.mode_before());
  EXPECT_EQ(session.unread_input(), "");
}

// The base name gives both the .obj written for the run and the .85g expected from it, and its
// length counts towards the group file's length.
struct RunCase {
  const char* name;
  std::vector<std::string> arguments;  // the first is the base name
  std::string title;
  std::size_t object_size;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }
class ConversionScreen : public ::testing::TestWithParam<RunCase> {};

TEST_P(ConversionScreen, MessagesStandOnTheirRows) {
  const RunCase& run = GetParam();
  const std::string& name = run.arguments.front();
  TempDir directory;
  const std::string object = object_of_size(run.object_size, run.title);
  write_file(directory / (name + ".obj"), object);

  TerminalSession session({.arguments = run.arguments, .directory = directory.path()});
  const Ending ending = session.wait_for_exit();
  EXPECT_EQ(ending.exit_status, 0) << ending;
  // The note of an empty title, on a line of its own, wrapped as any.
  const ConsoleModel screen = conversion_screen(80, 25, run.object_size, title_notes_of(object));
  EXPECT_TRUE(session.shows(screen.rows()));
  EXPECT_EQ(session.cursor(), (CursorPosition{screen.cursor_column(), screen.cursor_row()}));
  // Each block's count was shown from column 1 of row 2, over the last one.
  const std::vector<std::string> progress = progress_after_each_block(run.object_size);
  EXPECT_TRUE(appear_in_order(session.row_history(2), progress))
      << ::testing::PrintToString(session.row_history(2));
  EXPECT_EQ(read_file(directory / (name + ".85g")).size(),
            group_file_length(name.size(), run.object_size));
  expect_terminal_restored(session);
}

// kBlockSize and kBlockSize + 1 stand on either side of the step to a further block; size 1 is the
// smallest object here and has an empty title.
INSTANTIATE_TEST_SUITE_P(
    Runs, ConversionScreen,
    ::testing::Values(RunCase{"typical_run", {"contrast", "start", "end"}, "CONTRAST", 300},
                      RunCase{"three_blocks", {"big"}, "BIG PROGRAM", 5000},
                      RunCase{"exactly_one_block", {"block"}, "ONE BLOCK", kBlockSize},
                      RunCase{"one_block_and_a_byte", {"over"}, "OVER", kBlockSize + 1},
                      RunCase{"single_zero_byte", {"zero"}, "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Keywords choose the flag byte only: the terminal gets the same bytes, and
// where some words changed nothing, the note that names them after them.
TEST(ConversionScreenKeywords, KeywordsDoNotChangeWhatIsShown) {
  TempDir directory;
  write_file(directory / "contrast.obj", object_of_size(300, "CONTRAST"));
  std::string first_transcript;
  for (const KeywordSet& keyword_set : keyword_sets()) {
    SCOPED_TRACE(keyword_set.label);
    std::vector<std::string> arguments{"contrast"};
    arguments.insert(arguments.end(), keyword_set.keywords.begin(), keyword_set.keywords.end());
    TerminalSession session({.arguments = arguments, .directory = directory.path()});
    EXPECT_EQ(session.wait_for_exit().exit_status, 0);
    const std::vector<std::string> notes = ignored_notes("contrast", keyword_set.ignored);
    EXPECT_TRUE(session.shows(done_lines(300, notes)));
    EXPECT_EQ(session.cursor(), (CursorPosition{1, 5 + static_cast<int>(notes.size())}));
    if (first_transcript.empty()) first_transcript = session.transcript();
    // The notes are written as "Done." is, with the same line end.
    const std::string line_end = first_transcript.substr(first_transcript.rfind("Done.") + 5);
    std::string written;
    for (const std::string& note : notes) written += note + line_end;
    EXPECT_EQ(session.transcript(), first_transcript + written);
    expect_terminal_restored(session);
  }
}

// The note names a word as typed, but for its bytes from 0x7F up, which
// stand as \xNN: a word cannot send the terminal a control (0x9B is an
// 8-bit CSI), and the screen above the note stays as it was.
TEST(ConversionScreenKeywords, NoteShowsTheWordsBytesNotTheirControls) {
  TempDir directory;
  write_file(directory / "prog.obj", object_of_size(300, "PROG"));
  TerminalSession session({.arguments = {"prog",
                                         "\x9B"
                                         "2J",
                                         "v\xC3\xA9x"},
                           .directory = directory.path()});
  EXPECT_EQ(session.wait_for_exit().exit_status, 0);
  EXPECT_TRUE(session.shows(done_lines(300, {ignored_note({"\\x9B2J", "v\\xC3\\xA9x"})})));
  EXPECT_EQ(session.cursor(), (CursorPosition{1, 6}));
  EXPECT_EQ(session.transcript().find('\x9B'), std::string::npos);
  expect_terminal_restored(session);
}

// An Intel HEX object shows the screen of the raw object of its image:
// the terminal gets the same bytes, block by block.
TEST(ConversionScreenIntelHex, ShowsWhatItsImageShows) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{300}, std::size_t{5000}}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    const std::string image = object_of_size(size, "HEX");
    std::string transcripts[2];
    for (const bool intel_hex : {false, true}) {
      TempDir directory;
      write_file(directory / "hex.obj", intel_hex ? intel_hex_of(image, 0x9D95) : image);
      TerminalSession session({.arguments = {"hex", "vx"}, .directory = directory.path()});
      const Ending ending = session.wait_for_exit();
      EXPECT_EQ(ending.exit_status, 0) << ending;
      const ConsoleModel screen = conversion_screen(80, 25, size, title_notes_of(image));
      EXPECT_TRUE(session.shows(screen.rows()));
      EXPECT_EQ(session.cursor(), (CursorPosition{screen.cursor_column(), screen.cursor_row()}));
      EXPECT_TRUE(appear_in_order(session.row_history(2), progress_after_each_block(size)));
      expect_terminal_restored(session);
      transcripts[intel_hex] = session.transcript();
    }
    EXPECT_EQ(transcripts[true], transcripts[false]);
  }
}

class FailureScreen : public ::testing::TestWithParam<FailureRun> {};

// With standard output on the terminal too, a report or refusal stands at
// column 1 of its row, and the cursor waits on the row below it.
TEST_P(FailureScreen, ReportStandsWhereItShould) {
  const FailureRun& failure_run = GetParam();
  const FailureCase& failure = failure_run.failure;
  TempDir directory;
  arrange_failure_run(failure_run, directory.path());
  // Ownership changes before the snapshot is taken, so that the snapshot is of the directory as
  // the program finds it.
  if (!failure.owned_by_runner.empty()) {
    give_to_unprivileged_user(directory / failure.owned_by_runner);
  }
  const Snapshot before = snapshot(directory.path());
  TerminalOptions options{.arguments = {failure.base_name},
                          .directory = directory.path(),
                          .file_size_limit = failure.file_size_limit};
  // Declared outside the branch so that the runner lives on past it: the session below starts the
  // binary it provides.
  std::optional<UnprivilegedRunner> unprivileged;
  if (failure.unprivileged) {
    options.program = unprivileged.emplace().binary();
    const RunOptions as_user = unprivileged->as_user({});
    options.user = as_user.user;
    options.group = as_user.group;
  }

  TerminalSession session(options);
  const Ending ending = session.wait_for_exit();
  EXPECT_EQ(ending.exit_status, failure.exit_status) << ending;
  // The expected rows are worked out for the width the session really has. Two rows, for example,
  // put the cursor on row 3.
  const std::vector<std::string> rows =
      expected_screen(failure, static_cast<std::size_t>(options.columns));
  EXPECT_TRUE(session.shows(rows));
  EXPECT_EQ(session.cursor(), (CursorPosition{1, static_cast<int>(rows.size()) + 1}));
  // Compared with the state before the run, so that a file left half made by a failed run is
  // noticed.
  EXPECT_EQ(snapshot(directory.path()), before);
  expect_terminal_restored(session);
}

INSTANTIATE_TEST_SUITE_P(Failures, FailureScreen, ::testing::ValuesIn(one_run_of_each_case()),
                         [](const auto& info) { return info.param.failure.label; });

// `rows` is what the terminal shows and `standard_output` what the pipe gets; a run is checked
// against both.
struct PipedCase {
  const char* name;
  std::string object;
  std::vector<std::string> rows;
  std::string standard_output;
  int exit_status;
};

void PrintTo(const PipedCase& c, std::ostream* out) { *out << c.name; }
class PipedStandardOutput : public ::testing::TestWithParam<PipedCase> {};

// With standard output a pipe, the report goes there and not to the screen.
TEST_P(PipedStandardOutput, ReportGoesToThePipe) {
  const PipedCase& piped = GetParam();
  TempDir directory;
  write_file(directory / "prog.obj", piped.object);

  TerminalSession session({.arguments = {"prog"},
                           .directory = directory.path(),
                           .standard_output = TerminalOptions::Output::pipe});
  const Ending ending = session.wait_for_exit();
  EXPECT_EQ(ending.exit_status, piped.exit_status) << ending;
  EXPECT_TRUE(session.shows(piped.rows));
  // The pipe has been read by now, as wait_for_exit() drains it once the program has ended.
  EXPECT_EQ(session.standard_output(), piped.standard_output);
  expect_terminal_restored(session);
}

// The failing case has the reason on the screen's second row and the runtime error report in the
// pipe. The successful one shows its messages on the screen while the pipe stays empty, so those
// messages do not travel through standard output.
INSTANTIATE_TEST_SUITE_P(Outputs, PipedStandardOutput,
                         ::testing::Values(PipedCase{"failure",
                                                     std::string(10, 'x'),
                                                     {std::string(kFilesOpened),
                                                      report_reason("prog", 100, Site::title_scan)},
                                                     runtime_error_report(100, {Site::title_scan}),
                                                     100},
                                           PipedCase{"success", object_of_size(30), done_lines(30),
                                                     "", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vxpack::testing
