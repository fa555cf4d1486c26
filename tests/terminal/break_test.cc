// Breaks and end signals in a real terminal: what the screen shows, the exit
// status, and the terminal's mode put back however the program ends.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>

#include <string>
#include <vector>

#include "support/console_text.h"
#include "support/failure_cases.h"
#include "support/objects.h"
#include "terminal/harness.h"

namespace vxpack::testing {
namespace {

// The program has taken the terminal (its own mode, without echo, is in
// force) and sits blocked in its first write, as output is suspended.
::testing::AssertionResult wait_until_blocked_writing(TerminalSession& session) {
  return session.wait_for(
      [&] { return (session.mode().local_flags & ECHO) == 0 && session.program_sleeps(); },
      "the program to block in its first write, with echo off");
}

class BreakAtKeyWait : public ::testing::TestWithParam<const char*> {};

// A break request at the key wait: "^C" once where the cursor was, nothing
// after it, status 255, and the terminal as it was.
TEST_P(BreakAtKeyWait, ShowsCaretCOnceAndEnds) {
  TerminalSession session({.term = GetParam()});
  ASSERT_TRUE(session.wait_for_key_wait());
  ASSERT_EQ(session.cursor(), (CursorPosition{1, 20}));

  session.send_signal(SIGINT);
  const Ending ending = session.wait_for_exit();
  EXPECT_EQ(ending.exit_status, 255) << ending;
  std::vector<std::string> expected = usage_before_pause();
  expected.push_back("^C");
  EXPECT_TRUE(session.shows(expected));
  EXPECT_EQ(session.cursor(), (CursorPosition{1, 21}));
  EXPECT_EQ(occurrences(session.rows(), "^C"), 1);
  EXPECT_EQ(session.mode(), session.mode_before());
}

INSTANTIATE_TEST_SUITE_P(Terms, BreakAtKeyWait, ::testing::Values("xterm", "dumb"));

struct EndSignalCase {
  std::string name;
  int signal_number;
  bool at_key_wait;  // else blocked in a write, in the program's own mode
};

void PrintTo(const EndSignalCase& c, std::ostream* out) { *out << c.name; }
class EndSignal : public ::testing::TestWithParam<EndSignalCase> {};

std::vector<EndSignalCase> end_signal_cases() {
  std::vector<EndSignalCase> cases;
  for (const auto& [name, number] : end_signals()) {
    cases.push_back({name + "_at_key_wait", number, true});
    cases.push_back({name + "_while_writing", number, false});
  }
  return cases;
}

// Each end signal ends the program by that signal, in raw mode at the key
// wait as well as in the mode it keeps while it writes; either way the
// terminal's mode is put back.
TEST_P(EndSignal, DiesByTheSignalAndRestoresTheMode) {
  const EndSignalCase& end = GetParam();
  // Some of them leave a core, which is not what this looks at.
  const rlimit no_core{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
  TerminalSession session({.output_suspended = !end.at_key_wait});
  if (end.at_key_wait) {
    ASSERT_TRUE(session.wait_for_key_wait());
  } else {
    ASSERT_TRUE(wait_until_blocked_writing(session));
  }
  ASSERT_NE(session.mode(), session.mode_before());

  session.send_signal(end.signal_number);
  const Ending ending = session.wait_for_exit();
  EXPECT_EQ(ending.signal, end.signal_number) << ending;
  EXPECT_FALSE(ending.timed_out);
  EXPECT_EQ(session.mode(), session.mode_before());
  if (end.at_key_wait) {
    EXPECT_TRUE(session.shows(usage_before_pause()));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal, ::testing::ValuesIn(end_signal_cases()),
                         [](const auto& info) { return info.param.name; });

struct BusyBreakCase {
  const char* name;
  const char* term;
  bool typed;  // Ctrl-C typed on the keyboard, else SIGINT after typed-ahead keys
};

void PrintTo(const BusyBreakCase& c, std::ostream* out) { *out << c.name; }
class BreakWhileBusy : public ::testing::TestWithParam<BusyBreakCase> {};

// A break that comes while the program is busy (not at the key wait) is
// acted on after its next write: the terminal's own echo adds no second
// "^C", and keys typed ahead are dropped rather than left for the shell.
TEST_P(BreakWhileBusy, ActsAfterTheNextWriteWithOneCaretC) {
  const BusyBreakCase& busy = GetParam();
  TerminalSession session({.term = busy.term, .output_suspended = true});
  ASSERT_TRUE(wait_until_blocked_writing(session));
  if (busy.typed) {
    session.type("\x03");
  } else {
    session.type("typed ahead");
    session.send_signal(SIGINT);
  }
  session.resume_output();

  const Ending ending = session.wait_for_exit();
  EXPECT_EQ(ending.exit_status, 255) << ending;
  // A cursor-addressing terminal shows "^C" behind the first line's text;
  // plain lines show it on a line of its own, as a line is written whole.
  const std::string first_line = usage_lines().front();
  const std::vector<std::string> expected = std::string(busy.term) == "dumb"
                                                ? std::vector<std::string>{first_line, "^C"}
                                                : std::vector<std::string>{first_line + "^C"};
  EXPECT_TRUE(session.shows(expected));
  EXPECT_EQ(occurrences(session.rows(), "^C"), 1);
  // An echo before the screen is cleared would not show: look at the bytes.
  EXPECT_EQ(occurrences({session.transcript()}, "^C"), 1);
  EXPECT_EQ(session.transcript().find("typed ahead"), std::string::npos)
      << "typed keys were echoed";
  EXPECT_EQ(session.cursor(), (CursorPosition{1, static_cast<int>(expected.size()) + 1}));
  EXPECT_EQ(session.mode(), session.mode_before());
  EXPECT_EQ(session.unread_input(), "");
}

INSTANTIATE_TEST_SUITE_P(Breaks, BreakWhileBusy,
                         ::testing::Values(BusyBreakCase{"typed_ctrl_c", "xterm", true},
                                           BusyBreakCase{"typed_ctrl_c_plain_lines", "dumb", true},
                                           BusyBreakCase{"sigint_after_typeahead", "xterm", false},
                                           BusyBreakCase{"sigint_after_typeahead_plain_lines",
                                                         "dumb", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A break during a conversion, before the new group file stands: the run
// stops at "Files opened" and the group file that was there is untouched.
TEST(BreakDuringConversion, LeavesTheDirectoryAsItWas) {
  TempDir directory;
  write_file(directory / "contrast.obj", make_object("CONTRAST", 4));
  write_file(directory / "contrast.85g", older_group_file());

  TerminalSession session({.arguments = {"contrast", "start", "end"},
                           .directory = directory.path(),
                           .output_suspended = true});
  ASSERT_TRUE(wait_until_blocked_writing(session));
  session.send_signal(SIGINT);
  session.resume_output();

  const Ending ending = session.wait_for_exit();
  EXPECT_EQ(ending.exit_status, 255) << ending;
  EXPECT_TRUE(session.shows({std::string(kFilesOpened) + "^C"}));
  EXPECT_EQ(session.cursor(), (CursorPosition{1, 2}));
  EXPECT_EQ(list_directory(directory.path()),
            (std::vector<std::string>{"contrast.85g", "contrast.obj"}));
  EXPECT_EQ(read_file(directory / "contrast.85g"), older_group_file());
  EXPECT_EQ(session.mode(), session.mode_before());
}

}  // namespace
}  // namespace vxpack::testing
