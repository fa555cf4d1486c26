// A sample of the fault, break and end-signal points run in a real terminal
// (a pseudo-terminal read through libvterm): besides the exit status and
// the files, the screen shows what it should and the terminal's mode is put
// back however the run ends.
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "faults/fault_cases.h"
#include "support/group_file.h"
#include "terminal/harness.h"

namespace vxpack::faults {
namespace {

using testing::CursorPosition;
using testing::Ending;
using testing::TerminalOptions;
using testing::TerminalSession;

TerminalOptions options_for(const Scene& scene, const std::string& plan) {
  TerminalOptions options;
  options.program = faulty_binary();
  options.arguments = {scene.name()};
  options.directory = scene.work();
  options.environment = scene.fault_environment(plan);
  // The report is checked byte for byte, apart from the screen.
  options.standard_output = TerminalOptions::Output::pipe;
  return options;
}

// Whether `text` is nothing, or one whole text that the run writes.
bool is_whole_text_of_the_run(const std::string& text, const Study& study) {
  std::vector<std::string> texts = testing::progress_after_each_block(study.input.packed_size);
  texts.insert(texts.end(),
               {"", std::string(testing::kFilesOpened), std::string(testing::kWritingChecksum)});
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Checks a run that has ended in `session` against `expected`.
void check_terminal_run(const std::string& label, const Expected& expected, const Ending& ending,
                        TerminalSession& session, const Scene& scene, const Study& study) {
  SCOPED_TRACE(label);
  SCOPED_TRACE(session.describe_screen());
  EXPECT_FALSE(ending.timed_out);
  EXPECT_EQ(session.mode(), session.mode_before()) << "the terminal's mode was not put back";
  const std::vector<std::string> rows = session.rows();
  const std::string name = scene.name();
  switch (expected.kind) {
    case Expected::done:
      EXPECT_EQ(ending.exit_status, 0) << ending;
      EXPECT_TRUE(session.shows(testing::done_lines(
          study.input.packed_size,
          testing::title_notes_of(testing::read_group_file(study.reference).fields.object))));
      break;
    case Expected::cannot_open:
      EXPECT_EQ(ending.exit_status, 66) << ending;
      EXPECT_TRUE(session.shows({std::string(testing::kCannotOpen), reason_for(expected, name)}));
      break;
    case Expected::cannot_create:
      EXPECT_EQ(ending.exit_status, 73) << ending;
      EXPECT_TRUE(session.shows({std::string(testing::kCannotCreate), reason_for(expected, name)}));
      break;
    case Expected::failure_stop: {
      EXPECT_EQ(ending.exit_status, expected.code) << ending;
      EXPECT_EQ(session.standard_output(), report_for(expected));
      // An Intel HEX text is read, blocks and end, before the files are
      // opened: a failure there stops the run with nothing else shown.
      const bool reading_the_text =
          study.input.form == testing::ObjectForm::intel_hex &&
          (expected.place.site == Site::block_read || expected.place.site == Site::object_end);
      EXPECT_EQ(session.row(1),
                reading_the_text ? reason_for(expected, name) : std::string(testing::kFilesOpened));
      EXPECT_EQ(testing::occurrences(rows, testing::kDone), 0);
      // The reason ends the last line, the report being elsewhere.
      const CursorPosition cursor = session.cursor();
      EXPECT_EQ(cursor.column, 1);
      ASSERT_GT(cursor.row, 1);
      EXPECT_TRUE(session.row(cursor.row - 1).ends_with(reason_for(expected, name)));
      break;
    }
    case Expected::break_stop: {
      EXPECT_EQ(ending.exit_status, 255) << ending;
      // One "^C", where the run stopped, behind a whole text of the run
      // (never inside the progress text), and the cursor at the start of
      // the next line.
      EXPECT_EQ(testing::occurrences(rows, "^C"), 1);
      const CursorPosition cursor = session.cursor();
      EXPECT_EQ(cursor.column, 1);
      ASSERT_GT(cursor.row, 1);
      const std::string stopped = session.row(cursor.row - 1);
      ASSERT_TRUE(stopped.ends_with("^C")) << stopped;
      EXPECT_TRUE(is_whole_text_of_the_run(stopped.substr(0, stopped.size() - 2), study))
          << stopped;
      EXPECT_EQ(testing::occurrences(rows, testing::kDone), 0);
      break;
    }
    case Expected::killed:
      EXPECT_EQ(ending.signal, expected.signal) << ending;
      break;
  }
  if (expected.kind != Expected::break_stop && expected.kind != Expected::failure_stop) {
    EXPECT_EQ(session.standard_output(), "");
  }
  EXPECT_TRUE(scene.group_file() ==
              (leaves_new_file(expected) ? study.reference : older_group_file()));
  EXPECT_EQ(scene.listing(), study.listing) << "something was left behind";
}

class FaultsInATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(study_input(object_of_size(5000), study_)) << "no clean run to start from";
  }
  void run_case(const FaultCase& fault_case) {
    Scene scene(study_.object);
    TerminalSession session(options_for(scene, fault_case.plan));
    const Ending ending = session.wait_for_exit();
    check_terminal_run("VXPACK_FAULT=" + fault_case.plan, fault_case.expected, ending, session,
                       scene, study_);
  }
  Study study_;
};

TEST_F(FaultsInATerminal, EveryCallFailingWithAnIoError) {
  int tried = 0;
  for (std::size_t at = 0; at < study_.trace.size(); ++at) {
    if (study_.trace[at].is_console()) continue;
    run_case({plan_for(study_.trace[at], "EIO"), expect_error(study_.places[at], EIO)});
    ++tried;
  }
  // A title that never ends and a disk that takes no byte.
  const ReportPlace title_scan{Site::title_scan}, second_block{Site::block_write, 1};
  run_case({study_.plan_at("read", title_scan, "zero"),
            {.kind = Expected::failure_stop, .code = 100, .place = title_scan}});
  run_case({study_.plan_at("write", second_block, "zero"),
            {.kind = Expected::failure_stop, .code = 101, .place = second_block}});
  std::cout << "[ faults   ] " << tried + 2 << " fault points tried in a terminal\n";
}

// An Intel HEX text: the same screens as a raw object of its image, and
// the reading of the text, before anything is shown, failing at each call.
class IntelHexFaultsInATerminal : public FaultsInATerminal {
 protected:
  void SetUp() override {
    ASSERT_TRUE(study_input(intel_hex_object(5000).bytes, study_)) << "no clean run to start from";
  }
};

TEST_F(IntelHexFaultsInATerminal, EveryCallFailingWithAnIoErrorAndABreakBeforeEveryStep) {
  int tried = 0;
  for (std::size_t at = 0; at < study_.trace.size(); ++at) {
    run_case({plan_for(study_.trace[at], "sigint"), expect_break(study_.places[at])});
    ++tried;
    if (study_.trace[at].is_console()) continue;
    run_case({plan_for(study_.trace[at], "EIO"), expect_error(study_.places[at], EIO)});
    ++tried;
  }
  // The text ends before the size taken at the open.
  const ReportPlace second_block{Site::block_read, 1};
  run_case({study_.plan_at("read", second_block, "zero"),
            {.kind = Expected::failure_stop, .code = 100, .place = second_block}});
  std::cout << "[ faults   ] " << tried + 1 << " points of an Intel HEX run tried in a terminal\n";
}

TEST_F(FaultsInATerminal, ReportStandsOnALineOfItsOwnWithStandardOutputOnTheTerminal) {
  // Every call of the copy and the trailer fails in turn, the report on the
  // terminal with the console: it starts at column 1, on a line of its own,
  // wherever the console's cursor stood, and the line that says why follows
  // it.
  int tried = 0;
  for (std::size_t at = 0; at < study_.trace.size(); ++at) {
    const Place& place = study_.places[at];
    if (study_.trace[at].is_console() || place.report.site < Site::block_read) continue;
    const Expected expected = expect_error(place, EIO);
    const std::string plan = plan_for(study_.trace[at], "EIO");
    SCOPED_TRACE(plan);
    Scene scene(study_.object);
    TerminalOptions options = options_for(scene, plan);
    options.standard_output = TerminalOptions::Output::terminal;
    TerminalSession session(options);
    const Ending ending = session.wait_for_exit();
    SCOPED_TRACE(session.describe_screen());
    EXPECT_EQ(ending.exit_status, expected.code) << ending;
    std::string report = report_for(expected);
    report.erase(report.find("\r\n"));
    const CursorPosition cursor = session.cursor();
    EXPECT_EQ(cursor.column, 1);
    ASSERT_GT(cursor.row, 2);
    EXPECT_EQ(session.row(cursor.row - 2), report);
    EXPECT_EQ(session.row(cursor.row - 1), reason_for(expected, scene.name()));
    EXPECT_EQ(session.row(1), testing::kFilesOpened);
    EXPECT_EQ(session.mode(), session.mode_before());
    ++tried;
  }
  EXPECT_GT(tried, 8);
  std::cout << "[ faults   ] " << tried
            << " failures of the copy and trailer tried in a terminal\n";
}

TEST_F(FaultsInATerminal, HangUpWhileDoneIsWrittenEndsAsASuccess) {
  // The group file stands; "Done." waits on a terminal whose output is held
  // (Ctrl-S), with an end signal pending; then the window is closed. The
  // write ends, and so does the run, at once and as the success it is.
  Scene scene(study_.object);
  TerminalSession session(
      options_for(scene, study_.plan_at("rename", {Site::group_file_commit}, "pause-after")));
  const std::optional<pid_t> paused = wait_until_paused(scene);
  ASSERT_TRUE(paused) << "the run never paused";
  session.suspend_output();
  session.send_signal(SIGTERM);
  const std::string in_write = std::to_string(SYS_write) + " ";
  ASSERT_TRUE(session.wait_for(
      [&] {
        std::ifstream call("/proc/" + std::to_string(*paused) + "/syscall");
        std::string line;
        return std::getline(call, line) && line.starts_with(in_write);
      },
      "the run to wait in a write to the terminal"));
  session.hang_up();
  const Ending ending = session.wait_for_exit();
  EXPECT_EQ(ending.exit_status, 0) << ending;
  EXPECT_TRUE(scene.group_file() == study_.reference);
  EXPECT_EQ(scene.listing(), study_.listing);
}

TEST_F(FaultsInATerminal, BreakBeforeEveryStep) {
  for (std::size_t at = 0; at < study_.trace.size(); ++at) {
    run_case({plan_for(study_.trace[at], "sigint"), expect_break(study_.places[at])});
  }
  std::cout << "[ faults   ] " << study_.trace.size() << " break points tried in a terminal\n";
}

TEST_F(FaultsInATerminal, EndSignalSentWhileTheRunWaits) {
  const ReportPlace commit{Site::group_file_commit};
  // The last point is the rename: from it on, the signal waits for the end
  // of a run that is done.
  const std::string kPoints[] = {study_.plan_at("create_replacement", {}, "pause"),
                                 study_.plan_at("write", {Site::header}, "pause"),
                                 study_.plan_at("write", {Site::block_write, 1}, "pause"),
                                 study_.plan_at("close", commit, "pause"),
                                 "console:7:pause",
                                 study_.plan_at("rename", commit, "pause")};
  int tried = 0;
  for (const std::string& point : kPoints) {
    const bool held = point == std::end(kPoints)[-1];
    for (const int signal : {SIGTERM, SIGHUP}) {
      Scene scene(study_.object);
      TerminalSession session(options_for(scene, point));
      const std::optional<pid_t> paused = wait_until_paused(scene);
      ASSERT_TRUE(paused) << point << ": the run never paused";
      session.send_signal(signal);
      const Ending ending = session.wait_for_exit();
      check_terminal_run(point + " then signal " + std::to_string(signal),
                         held ? Expected{.kind = Expected::done}
                              : Expected{.kind = Expected::killed, .signal = signal},
                         ending, session, scene, study_);
      ++tried;
    }
  }
  std::cout << "[ faults   ] " << tried << " end signals tried in a terminal\n";
}

TEST_F(FaultsInATerminal, QuitKeyTypedWhileTheRunWaits) {
  // Ctrl-\ raises SIGQUIT: the run dies by it, and neither the new file nor
  // the terminal's changed mode (or a core) may be left behind.
  const rlimit no_core{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
  const std::string kPoints[] = {study_.plan_at("create_replacement", {}, "pause"),
                                 study_.plan_at("write", {Site::block_write, 1}, "pause"),
                                 "console:7:pause",
                                 study_.plan_at("rename", {Site::group_file_commit}, "pause")};
  for (const std::string& point : kPoints) {
    const bool held = point == std::end(kPoints)[-1];
    Scene scene(study_.object);
    TerminalSession session(options_for(scene, point));
    const std::optional<pid_t> paused = wait_until_paused(scene);
    ASSERT_TRUE(paused) << point << ": the run never paused";
    session.type("\x1c");
    const Ending ending = session.wait_for_exit();
    check_terminal_run(point + " then Ctrl-\\",
                       held ? Expected{.kind = Expected::done}
                            : Expected{.kind = Expected::killed, .signal = SIGQUIT},
                       ending, session, scene, study_);
  }
}

TEST_F(FaultsInATerminal, BreakKeyTypedWhileTheRunWaitsThrowsAwayNoTextWritten) {
  // Ctrl-C typed while the run waits mid-copy, and what it wrote not yet
  // taken in by the terminal's reader (a slow link): 8 KiB written before
  // the run, more than the reading side holds, keep the run's text queued
  // in the terminal. The terminal must keep that text (a break throws it
  // away where NOFLSH is off), so that "^C" stands behind it.
  Scene scene(study_.object);
  TerminalOptions options =
      options_for(scene, study_.plan_at("write", {Site::block_write, 1}, "pause"));
  options.arguments = {"-c", "printf '%s' \"$1\" >&2; shift; exec \"$0\" \"$@\"", options.program,
                       std::string(8192, 'x'), scene.name()};
  options.program = "/bin/sh";
  TerminalSession session(options);
  ASSERT_TRUE(wait_until_paused(scene)) << "the run never paused";
  session.type("\x03");
  const Ending ending = session.wait_for_exit();
  const std::vector<std::string> progress =
      testing::progress_after_each_block(study_.input.packed_size);
  EXPECT_TRUE(session.shows({std::string(testing::kFilesOpened), progress.at(1) + "^C"}));
  check_terminal_run("Ctrl-C typed at the second block's write", {.kind = Expected::break_stop},
                     ending, session, scene, study_);
}

// The mode that the program which takes the terminal at the stop sets
// (job_shell's --own-mode): the shell's own, or an editor's.
testing::TerminalMode mode_in_front(const testing::TerminalMode& before,
                                    const std::string& own_mode) {
  testing::TerminalMode mode = before;
  if (own_mode == "quiet") {
    mode.local_flags &= ~static_cast<tcflag_t>(ECHO | ECHOCTL | ECHONL);
    mode.local_flags |= NOFLSH;
    return mode;
  }
  if (own_mode != "saved") mode.local_flags &= ~static_cast<tcflag_t>(ECHO | ICANON);
  if (own_mode == "editor-tostop") mode.local_flags |= TOSTOP;
  return mode;
}

struct JobCase {
  const char* name;
  std::string when_stopped;  // what job_shell does at the stop
  std::string own_mode;      // and the mode it sets first
  // What a user types at dash's prompt for the same, with the job's status
  // shown after it.
  std::string at_the_prompt;
  int exit_status;  // -1 for an end by `signal`
  int signal;
  bool done;  // the new group file stands
  // Whether at_the_prompt sets own_mode too, with stty, as the user does.
  bool mode_set_at_the_prompt = false;
};

void PrintTo(const JobCase& c, std::ostream* out) { *out << c.name; }

class JobControlInATerminal : public FaultsInATerminal,
                              public ::testing::WithParamInterface<JobCase> {
 protected:
  // Ctrl-Z at a block's write and at a console operation: the run gives the
  // terminal back before it stops. Then kill -STOP, which gives it no chance.
  struct StopPoint {
    std::string plan;
    bool gives_back;
  };
  std::vector<StopPoint> stop_points() const {
    return {{study_.plan_at("write", {Site::block_write, 1}, "sigtstp"), true},
            {"console:3:sigtstp", true},
            {study_.plan_at("write", {Site::block_write, 1}, "sigstop"), false},
            {"console:3:sigstop", false}};
  }
};

// Ctrl-Z in the middle of a run (its new file half written), and then what
// a shell does with a stopped job. At the stop the terminal has the mode
// the run found; in front again the run takes up the terminal from the mode
// it finds; behind, it leaves the terminal to the program in front, however
// it ends: never stopped again on terminal output, its temporary file never
// left behind.
TEST_P(JobControlInATerminal, RunStoppedMidwayEndsAndLeavesTheTerminalToTheFront) {
  const JobCase& job = GetParam();
  for (const auto& [point, gives_back] : stop_points()) {
    SCOPED_TRACE(point);
    Scene scene(study_.object);
    testing::TempDir shell_dir;
    const std::filesystem::path mode_at_stop = shell_dir / "mode-at-stop";
    TerminalOptions options = options_for(scene, point);
    options.program = testing::job_shell_binary();
    options.arguments = {"--when-stopped", job.when_stopped, "--own-mode", job.own_mode,
                         "--mode-at-stop", mode_at_stop,     "--",         faulty_binary(),
                         scene.name()};
    TerminalSession session(options);
    const Ending ending = session.wait_for_exit();
    SCOPED_TRACE(session.describe_screen());
    EXPECT_FALSE(ending.timed_out);
    EXPECT_EQ(ending.exit_status, job.exit_status) << ending;
    EXPECT_EQ(ending.signal, job.signal) << ending;
    const std::optional<testing::TerminalMode> stopped_with =
        testing::mode_written_at_stop(mode_at_stop);
    ASSERT_TRUE(stopped_with) << "the job never stopped";
    if (gives_back) {
      EXPECT_EQ(*stopped_with, session.mode_before()) << "the terminal's mode at the stop";
    }
    // The mode the shell left is the one given back; but after kill -STOP,
    // which left the run no chance to give the terminal back, one that
    // equals the run's own cannot be told from it, and the run gives back
    // the mode it found first.
    const testing::TerminalMode left = mode_in_front(session.mode_before(), job.own_mode);
    const bool the_runs_own = left == mode_in_front(session.mode_before(), "quiet");
    EXPECT_EQ(session.mode(), gives_back || !the_runs_own ? left : session.mode_before());
    EXPECT_TRUE(scene.group_file() == (job.done ? study_.reference : older_group_file()));
    EXPECT_EQ(scene.listing(), study_.listing) << "something was left behind";
  }
}

// The same under dash, Debian's /bin/sh, which sets no mode of its own when
// a job stops: its prompt has what the run left. Typed commands show, and
// the job ends as under any shell.
TEST_P(JobControlInATerminal, UnderDashThePromptAfterCtrlZShowsWhatIsTyped) {
  const JobCase& job = GetParam();
  const std::string status_line =
      "status=" + std::to_string(job.signal != 0 ? 128 + job.signal : job.exit_status);
  for (const auto& [point, gives_back] : stop_points()) {
    if (!gives_back) continue;
    SCOPED_TRACE(point);
    Scene scene(study_.object);
    TerminalOptions options = options_for(scene, point);
    options.program = testing::dash_binary();
    options.arguments = {"-i"};
    options.environment.insert(options.environment.end(), {"PS1=$ ", "ENV=/dev/null"});
    options.standard_output = TerminalOptions::Output::terminal;
    TerminalSession session(options);
    // The cursor behind "$ ", which may stand over what the run wrote there.
    const auto prompt_at_cursor = [&] {
      const CursorPosition cursor = session.cursor();
      return cursor.column == 3 && session.row(cursor.row).starts_with("$");
    };
    ASSERT_TRUE(session.wait_for(prompt_at_cursor, "dash's prompt"));
    session.type(std::string(faulty_binary()) + " " + scene.name() + "\n");
    ASSERT_TRUE(session.wait_for(
        [&] { return prompt_at_cursor() && testing::occurrences(session.rows(), "Stopped") > 0; },
        "dash's prompt after the stop"));
    EXPECT_EQ(session.mode(), session.mode_before()) << "the terminal's mode at dash's prompt";
    const int prompt_row = session.cursor().row;
    const std::string typed = job.at_the_prompt + "; echo status=$?";
    session.type(typed + "\n");
    ASSERT_TRUE(session.wait_for(
        [&] { return testing::occurrences(session.rows(), status_line) > 0 && prompt_at_cursor(); },
        "the job's end"));
    // The run, once in front again, writes over the rows where it stands.
    const std::vector<std::string>& shown = session.row_history(prompt_row);
    EXPECT_TRUE(std::find(shown.begin(), shown.end(), "$ " + typed) != shown.end())
        << "what was typed at the prompt never showed; the row showed "
        << ::testing::PrintToString(shown);
    EXPECT_EQ(session.mode(), job.mode_set_at_the_prompt
                                  ? mode_in_front(session.mode_before(), job.own_mode)
                                  : session.mode_before());
    EXPECT_TRUE(scene.group_file() == (job.done ? study_.reference : older_group_file()));
    EXPECT_EQ(scene.listing(), study_.listing) << "something was left behind";
    session.type("exit\n");
    EXPECT_EQ(session.wait_for_exit().exit_status, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, JobControlInATerminal,
                         ::testing::Values(JobCase{"fg", "fg", "saved", "fg", 0, 0, true},
                                           // The user changes the mode before fg, to the very
                                           // mode the run keeps: the run gives that back.
                                           JobCase{"fg_after_stty", "fg", "quiet",
                                                   "stty -echo -echoctl -echonl noflsh; fg", 0, 0,
                                                   true, true},
                                           JobCase{"bg", "bg", "editor", "bg; wait %1", 0, 0, true},
                                           JobCase{"kill", "term", "editor-tostop",
                                                   "kill %1; bg; wait %1", -1, SIGTERM, false},
                                           // The break ends the run at once, with nothing written.
                                           JobCase{"break_behind", "int-bg", "editor-tostop",
                                                   "kill -INT %1; bg; wait %1", 255, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UsageScreenInATerminal, BreakBeforeEveryConsoleOperation) {
  // The operations of the screen, from a clean run in a terminal.
  testing::TempDir clean_dir;
  TerminalOptions clean_options;
  clean_options.program = faulty_binary();
  clean_options.directory = clean_dir.path();
  clean_options.environment = {"VXPACK_FAULT_TRACE=" + (clean_dir / "trace").string()};
  {
    TerminalSession clean(clean_options);
    ASSERT_TRUE(clean.wait_for_key_wait());
    clean.type(" ");
    ASSERT_EQ(clean.wait_for_exit().exit_status, 0);
  }
  const std::vector<TraceEntry> trace = read_trace(clean_dir / "trace");
  ASSERT_FALSE(trace.empty());

  bool past_key_wait = false;
  for (const TraceEntry& entry : trace) {
    SCOPED_TRACE(plan_for(entry, "sigint") + " (" + entry.detail + ")");
    testing::TempDir dir;
    TerminalOptions options = clean_options;
    options.directory = dir.path();
    options.environment = {"VXPACK_FAULT=" + plan_for(entry, "sigint")};
    TerminalSession session(options);
    if (past_key_wait) {
      ASSERT_TRUE(session.wait_for_key_wait());
      session.type(" ");
    }
    const Ending ending = session.wait_for_exit();
    SCOPED_TRACE(session.describe_screen());
    EXPECT_EQ(ending.exit_status, 255) << ending;
    EXPECT_EQ(testing::occurrences(session.rows(), "^C"), 1);
    const CursorPosition cursor = session.cursor();
    EXPECT_EQ(cursor.column, 1);
    ASSERT_GT(cursor.row, 1);
    const std::string above = session.row(cursor.row - 1);
    EXPECT_TRUE(above.size() >= 2 && above.compare(above.size() - 2, 2, "^C") == 0) << above;
    EXPECT_EQ(session.mode(), session.mode_before()) << "the terminal's mode was not put back";
    past_key_wait |= entry.detail == "key_wait";
  }
  EXPECT_TRUE(past_key_wait);
  std::cout << "[ faults   ] " << trace.size()
            << " break points tried on the usage screen in a terminal\n";
}

}  // namespace
}  // namespace vxpack::faults
