// A sample of the fault, break and end-signal points run in a real terminal
// (a pseudo-terminal read through libvterm): besides the exit status and
// the files, the screen shows what it should and the terminal's mode is put
// back however the run ends.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "faults/fault_cases.h"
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
      EXPECT_TRUE(session.shows(testing::done_lines(study.object.size())));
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
      EXPECT_EQ(session.row(1), testing::kFilesOpened);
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
      // One "^C", where the run stopped, and the cursor at the start of the
      // next line. (Behind it may stand the rest of an older progress text,
      // which the last one was written over.)
      EXPECT_EQ(testing::occurrences(rows, "^C"), 1);
      const CursorPosition cursor = session.cursor();
      EXPECT_EQ(cursor.column, 1);
      ASSERT_GT(cursor.row, 1);
      EXPECT_NE(session.row(cursor.row - 1).find("^C"), std::string::npos);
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
  const bool new_file =
      expected.kind == Expected::done || (expected.kind == Expected::killed && expected.committed);
  EXPECT_TRUE(scene.group_file() == (new_file ? study.reference : older_group_file()));
  EXPECT_EQ(scene.listing(), study.listing) << "something was left behind";
}

class FaultsInATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!study_input(object_of_size(5000), study_) && !IsSkipped()) {
      GTEST_SKIP() << "no clean run to start from";
    }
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

TEST_F(FaultsInATerminal, BreakBeforeEveryStep) {
  for (std::size_t at = 0; at < study_.trace.size(); ++at) {
    run_case({plan_for(study_.trace[at], "sigint"), expect_break(study_.places[at])});
  }
  std::cout << "[ faults   ] " << study_.trace.size() << " break points tried in a terminal\n";
}

TEST_F(FaultsInATerminal, EndSignalSentWhileTheRunWaits) {
  const ReportPlace commit{Site::group_file_commit};
  const std::string kPoints[] = {study_.plan_at("create_replacement", {}, "pause"),
                                 study_.plan_at("write", {Site::header}, "pause"),
                                 study_.plan_at("write", {Site::block_write, 1}, "pause"),
                                 study_.plan_at("close", commit, "pause"),
                                 study_.plan_at("rename", commit, "pause"),
                                 "console:7:pause"};
  int tried = 0;
  for (const std::string& point : kPoints) {
    for (const int signal : {SIGTERM, SIGHUP}) {
      Scene scene(study_.object);
      TerminalSession session(options_for(scene, point));
      const std::optional<pid_t> paused = wait_until_paused(scene);
      ASSERT_TRUE(paused) << point << ": the run never paused";
      session.send_signal(signal);
      const Ending ending = session.wait_for_exit();
      check_terminal_run(point + " then signal " + std::to_string(signal),
                         {.kind = Expected::killed, .signal = signal}, ending, session, scene,
                         study_);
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
                                 study_.plan_at("rename", {Site::group_file_commit}, "pause"),
                                 "console:7:pause"};
  for (const std::string& point : kPoints) {
    Scene scene(study_.object);
    TerminalSession session(options_for(scene, point));
    const std::optional<pid_t> paused = wait_until_paused(scene);
    ASSERT_TRUE(paused) << point << ": the run never paused";
    session.type("\x1c");
    const Ending ending = session.wait_for_exit();
    check_terminal_run(point + " then Ctrl-\\", {.kind = Expected::killed, .signal = SIGQUIT},
                       ending, session, scene, study_);
  }
}

TEST_F(FaultsInATerminal, RunPutIntoTheBackgroundStillEnds) {
  // Put into the background during the run (Ctrl-Z, then bg), the run goes
  // on and ends: putting the terminal's mode back must not stop it.
  for (const std::string& point : {std::string("console:3:background"),
                                   study_.plan_at("write", {Site::block_write, 1}, "background")}) {
    run_case({point, {.kind = Expected::done}});
  }
}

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
