// The terminal shared with others, as users really run vxpack: many runs at
// once (make -j), a pager behind a pipe, a shell's job control, and console
// text that goes where standard error goes. Each leaves the terminal's mode
// as it found it and every screen whole.

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/console_model.h"
#include "support/console_text.h"
#include "support/failure_cases.h"
#include "support/group_file.h"
#include "support/objects.h"
#include "terminal/harness.h"

namespace vxpack::testing {
namespace {

using namespace std::chrono_literals;

// Slow machines take their time; nothing here waits for a set spell.
constexpr std::chrono::milliseconds kGenerous = 120s;

// A shell command run with vxpack as "$0".
TerminalOptions shell_with_vxpack(const std::string& command,
                                  const std::filesystem::path& directory) {
  return {
      .program = "/bin/sh", .arguments = {"-c", command, vxpack_binary()}, .directory = directory};
}

// As `make -j8` does: eight conversions started at once on one terminal, ten
// times over. They take turns at the terminal, so the mode each finds and
// gives back is the one before them all, and the screen ends as one run left
// it.
// The name of run `run`: p1, p2, ...
std::string run_name(int run) {
  std::string name(1, 'p');
  name += std::to_string(run);
  return name;
}

TEST(SharedTerminal, RunsStartedTogetherTakeTurns) {
  constexpr int kRuns = 8, kRounds = 10;
  TempDir directory;
  std::vector<std::string> objects;
  for (int run = 1; run <= kRuns; ++run) {
    objects.push_back(object_of_size(3000 + static_cast<std::size_t>(run), "RUN"));
    write_file(directory / (run_name(run) + ".obj"), objects.back());
  }
  // $1 rounds of $2 runs at once; every run's status counts, and the first
  // that fails ends the script.
  TerminalOptions options = shell_with_vxpack(
      "round=0; while [ $round -lt $1 ]; do round=$((round + 1)); pids=; run=0; "
      "while [ $run -lt $2 ]; do run=$((run + 1)); \"$0\" p$run & pids=\"$pids $!\"; done; "
      "for pid in $pids; do wait $pid || exit 1; done; done",
      directory.path());
  options.arguments.push_back(std::to_string(kRounds));
  options.arguments.push_back(std::to_string(kRuns));
  TerminalSession session(options);
  const Ending ending = session.wait_for_exit(kGenerous);
  ASSERT_EQ(ending.exit_status, 0) << ending << "\n" << session.describe_screen();

  EXPECT_EQ(session.mode(), session.mode_before());
  for (int run = 1; run <= kRuns; ++run) {
    const std::string name = run_name(run);
    EXPECT_TRUE(read_file(directory / (name + ".85g")) ==
                expected_group_file(name, objects[static_cast<std::size_t>(run - 1)], 0xFD))
        << name;
  }
  EXPECT_EQ(list_directory(directory.path()).size(), 2u * kRuns) << "something was left behind";
  bool one_runs_screen = false;
  for (int run = 1; run <= kRuns; ++run) {
    one_runs_screen |= session.rows() == [&] {
      std::vector<std::string> rows = done_lines(3000 + static_cast<std::size_t>(run));
      rows.resize(25);
      return rows;
    }();
  }
  EXPECT_TRUE(one_runs_screen) << session.describe_screen();
  EXPECT_EQ(session.cursor(), (CursorPosition{1, 5}));
}

// vxpack's console text piped into a pager, which takes the terminal for
// itself and puts back, when it ends, the mode it found at its start: vxpack
// must not have changed the mode by then, nor after.
TEST(SharedTerminal, ConsoleTextPipedIntoAPager) {
  TempDir directory;
  write_file(directory / "big.obj", object_of_size(5000, "BIG"));
  TerminalOptions options = shell_with_vxpack("\"$0\" big 2>&1 | " VXPACK_LESS, directory.path());
  // Less as it comes, with no history file written.
  options.environment = {"LESS=", "LESSHISTFILE=-"};
  TerminalSession session(options);
  ASSERT_TRUE(session.wait_for([&] { return occurrences(session.rows(), kDone) == 1; },
                               "the pager to show Done.", kGenerous));
  EXPECT_EQ(occurrences(session.rows(), progress_text(5000, 5000)), 1);
  session.type("q");
  const Ending ending = session.wait_for_exit(kGenerous);
  EXPECT_EQ(ending.exit_status, 0) << ending;
  EXPECT_EQ(session.mode(), session.mode_before());
  EXPECT_TRUE(read_file(directory / "big.85g") ==
              expected_group_file("big", object_of_size(5000, "BIG"), 0xFD));
}

struct ElsewhereCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string object;  // prog.obj, when not empty
  int exit_status;
  std::vector<std::string> console;  // the lines on standard error
  std::string standard_output;       // the terminal shows it, and nothing else
};

void PrintTo(const ElsewhereCase& c, std::ostream* out) { *out << c.name; }
class StandardErrorElsewhere : public ::testing::TestWithParam<ElsewhereCase> {};

// With standard error a pipe or a file, and a terminal there all the same,
// the console text goes to standard error as plain lines, the usage screen
// does not wait, and the terminal is never touched: not cleared, not
// written to (but for standard output's report), its mode left alone.
TEST_P(StandardErrorElsewhere, ConsoleTextGoesWhereStandardErrorGoes) {
  const ElsewhereCase& elsewhere = GetParam();
  for (const bool to_a_file : {false, true}) {
    SCOPED_TRACE(to_a_file ? "standard error a file" : "standard error a pipe");
    TempDir directory;
    if (!elsewhere.object.empty()) write_file(directory / "prog.obj", elsewhere.object);
    TerminalOptions options{.directory = directory.path()};
    if (to_a_file) {
      options = shell_with_vxpack("exec \"$0\" \"$@\" 2>console.log", directory.path());
      options.arguments.insert(options.arguments.end(), elsewhere.arguments.begin(),
                               elsewhere.arguments.end());
    } else {
      options.arguments = elsewhere.arguments;
      options.standard_error = TerminalOptions::Output::pipe;
    }
    TerminalSession session(options);
    const Ending ending = session.wait_for_exit();
    EXPECT_EQ(ending.exit_status, elsewhere.exit_status) << ending;
    const std::string console =
        to_a_file ? read_file(directory / "console.log") : session.standard_error();
    EXPECT_EQ(console_lines(console), elsewhere.console);
    // Standard output's report alone, and no control sequence.
    EXPECT_TRUE(session.shows(console_lines(elsewhere.standard_output, "\r\n")));
    EXPECT_EQ(session.transcript().find('\x1b'), std::string::npos);
    EXPECT_EQ(session.mode(), session.mode_before());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StandardErrorElsewhere,
    ::testing::Values(
        ElsewhereCase{"usage_screen", {}, "", 0, usage_lines(), ""},
        ElsewhereCase{"conversion", {"prog"}, object_of_size(5000), 0, done_lines(5000), ""},
        ElsewhereCase{"object_missing",
                      {"prog"},
                      "",
                      66,
                      {std::string(kCannotOpen), object_missing("prog")},
                      ""},
        ElsewhereCase{"failure_stop",
                      {"prog"},
                      "no zero byte",
                      100,
                      {std::string(kFilesOpened), report_reason("prog", 100, Site::title_scan)},
                      runtime_error_report(100, {Site::title_scan})}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-Z at the usage screen's pause and the shell's fg: the shell's own mode
// is in force when the run comes back, and the run sets its raw mode again
// from it, so one key press still ends the pause, nothing echoed.
TEST(SharedTerminal, StoppedAndContinuedAtThePauseOneKeyStillEndsIt) {
  TempDir directory;
  const std::filesystem::path report = directory / "job";
  TerminalSession session(
      {.program = job_shell_binary(),
       .arguments = {"--when-stopped", "fg", "--report", report.string(), "--", vxpack_binary()},
       .directory = directory.path()});
  ASSERT_TRUE(session.wait_for_key_wait());
  session.send_signal_to_foreground_group(SIGTSTP);
  ASSERT_TRUE(session.wait_for(
      [&] {
        return std::filesystem::exists(report) && read_file(report) == "stopped\ncontinued\n";
      },
      "the shell to continue the job in front", kGenerous));
  ASSERT_TRUE(session.wait_for_key_wait(kGenerous));

  session.type("x");
  const Ending ending = session.wait_for_exit();
  EXPECT_EQ(ending.exit_status, 0) << ending;
  const ConsoleModel ended = usage_screen(80, 25, true);
  EXPECT_TRUE(session.shows(ended.rows()));
  EXPECT_EQ(session.cursor(), (CursorPosition{ended.cursor_column(), ended.cursor_row()}));
  EXPECT_EQ(session.mode(), session.mode_before());
  EXPECT_EQ(session.unread_input(), "");
}

struct TurnCase {
  const char* name;
  int signal_number;  // sent while the run waits; 0: the turn comes
  int exit_status;
  int ended_by;
};

void PrintTo(const TurnCase& c, std::ostream* out) { *out << c.name; }
class WaitingForItsTurn : public ::testing::TestWithParam<TurnCase> {};

// While another run holds the terminal, a run waits before it changes
// anything, on the terminal or on disk. A break or an end signal ends it
// there at once, with nothing written and nothing made; when its turn comes
// it runs as ever.
TEST_P(WaitingForItsTurn, EndsAtOnceOrRunsWhenItsTurnComes) {
  const TurnCase& turn = GetParam();
  TempDir directory;
  write_file(directory / "prog.obj", object_of_size(300));
  TerminalSession session(
      {.arguments = {"prog"}, .directory = directory.path(), .terminal_locked = true});
  ASSERT_TRUE(session.wait_for([&] { return session.program_waits_for_terminal_lock(); },
                               "the run to wait for the terminal", kGenerous));
  if (turn.signal_number != 0) {
    session.send_signal(turn.signal_number);
  } else {
    session.release_terminal_lock();
  }
  const Ending ending = session.wait_for_exit(kGenerous);
  EXPECT_EQ(ending.exit_status, turn.exit_status) << ending;
  EXPECT_EQ(ending.signal, turn.ended_by) << ending;
  EXPECT_EQ(session.mode(), session.mode_before());
  if (turn.signal_number != 0) {
    EXPECT_EQ(session.transcript(), "");
    EXPECT_EQ(list_directory(directory.path()), std::vector<std::string>{"prog.obj"});
  } else {
    EXPECT_TRUE(session.shows(done_lines(300)));
  }
}

INSTANTIATE_TEST_SUITE_P(Turns, WaitingForItsTurn,
                         ::testing::Values(TurnCase{"break", SIGINT, 255, 0},
                                           TurnCase{"sigterm", SIGTERM, -1, SIGTERM},
                                           TurnCase{"sighup", SIGHUP, -1, SIGHUP},
                                           TurnCase{"turn_comes", 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vxpack::testing
