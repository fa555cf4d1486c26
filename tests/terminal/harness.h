// Runs a program in a pseudo-terminal and reads its screen through a real
// terminal emulator (libvterm), the way a person at the terminal sees it.
//
//   TerminalSession session({.arguments = {"contrast"}, .directory = dir.path()});
//   ASSERT_TRUE(session.wait_for_row(1, "Files opened"));
//   const Ending ending = session.wait_for_exit();
//   EXPECT_EQ(ending.exit_status, 0);
//   EXPECT_EQ(session.mode(), session.mode_before());
//
// Every wait has a timeout and gives a gtest AssertionResult that shows the
// screen when it fails, so ASSERT_TRUE(session.wait_...) fails cleanly.
// The program's output is taken in only by the waits, wait_for_exit() and
// running(): in between, the readers show the screen as it stood then.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/subprocess.h"

namespace vxpack::testing {

struct TerminalOptions {
  // The program to run, with its arguments (argv[0] is the program).
  std::string program = vxpack_binary();
  std::vector<std::string> arguments;
  std::filesystem::path directory = ".";
  int columns = 80;
  int rows = 25;
  // Whether the terminal reports its size; without it the program must
  // guess it, while the screen is still `columns` by `rows`.
  bool reports_size = true;
  // The TERM the program sees; nullopt leaves TERM out of its environment.
  std::optional<std::string> term = "xterm";
  // Extra "NAME=value" entries on top of the test's own environment.
  std::vector<std::string> environment;
  // Where the program's standard output and standard error go: the
  // terminal, like a user's shell gives them, or a pipe read separately
  // (standard_output(), standard_error()).
  enum class Output { terminal, pipe };
  Output standard_output = Output::terminal;
  Output standard_error = Output::terminal;
  // Another run holds the terminal's lock when the program starts, as a
  // run at its key wait does, until release_terminal_lock().
  bool terminal_locked = false;
  // The terminal starts with its output suspended (as after Ctrl-S), so the
  // program blocks in its first write to it until resume_output().
  bool output_suspended = false;
  // Applied in the child before exec: RLIMIT_FSIZE in bytes (its soft
  // limit), when not -1.
  long long file_size_limit = -1;
  // Runs the program as this user and group (needs root), when not -1.
  int user = -1;
  int group = -1;
};

// How the program ended.
struct Ending {
  int exit_status = -1;    // -1 when ended by a signal or still running
  int signal = 0;          // the signal that ended it, else 0
  bool timed_out = false;  // it outlived the wait and was killed
};
std::ostream& operator<<(std::ostream& out, const Ending& ending);

// The terminal's mode (termios) as the pseudo-terminal holds it.
struct TerminalMode {
  tcflag_t input_flags = 0;
  tcflag_t output_flags = 0;
  tcflag_t control_flags = 0;
  tcflag_t local_flags = 0;
  std::array<cc_t, NCCS> control_characters{};
  bool operator==(const TerminalMode&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TerminalMode& mode);

// 1-based, as the program addresses the screen.
struct CursorPosition {
  int column = 0;
  int row = 0;
  bool operator==(const CursorPosition&) const = default;
};
std::ostream& operator<<(std::ostream& out, const CursorPosition& position);

// How often `text` stands in `rows`, not overlapping itself.
int occurrences(const std::vector<std::string>& rows, std::string_view text);

// tests/terminal/job_shell: runs a command as a job of a shell with job
// control (see there), for a program that is to be stopped and continued.
const char* job_shell_binary();
// dash, Debian's /bin/sh: an interactive shell with job control that sets
// no terminal mode of its own when a job stops.
const char* dash_binary();
// The terminal's mode as job_shell's --mode-at-stop FILE holds it: as the
// job left it at its first stop. Nullopt when the job never stopped.
std::optional<TerminalMode> mode_written_at_stop(const std::filesystem::path& file);

class TerminalSession {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

  // Opens the pseudo-terminal and starts the program in it, as the session
  // leader with the terminal as its controlling terminal and as its standard
  // input, output and error.
  explicit TerminalSession(const TerminalOptions& options);
  // Kills the program if it still runs, and whatever it started there.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The screen. Rows count from 1; a row's trailing blanks are trimmed.
  std::string row(int row) const;
  std::vector<std::string> rows() const;
  CursorPosition cursor() const;
  // Every text that `row` showed, in order, one entry per change.
  const std::vector<std::string>& row_history(int row) const;
  // Every byte the program wrote to the terminal.
  const std::string& transcript() const { return transcript_; }
  // What the program wrote to standard output, or error, when it is a pipe.
  const std::string& standard_output() const { return standard_output_; }
  const std::string& standard_error() const { return standard_error_; }
  // The screen as numbered rows with the cursor, for failure messages.
  std::string describe_screen() const;

  // Success when the screen holds exactly `expected_rows` from row 1 on,
  // every row below them blank.
  ::testing::AssertionResult shows(const std::vector<std::string>& expected_rows) const;

  // Types bytes on the keyboard. On return the terminal has taken them in:
  // a Ctrl-C has raised its signal, keys wait in its input queue.
  void type(std::string_view bytes);
  void send_signal(int signal_number);
  // To every process of the terminal's foreground group, as the terminal's
  // own keys send them.
  void send_signal_to_foreground_group(int signal_number);
  // Suspends output (as Ctrl-S would), or ends the suspension (Ctrl-Q).
  void suspend_output();
  void resume_output();
  // Closes the terminal's window: the program's side of the terminal hangs
  // up. The screen stands as it was; the mode can no longer be read.
  void hang_up();
  // Ends the hold of TerminalOptions::terminal_locked.
  void release_terminal_lock();
  // Whether the program waits for the terminal's lock.
  bool program_waits_for_terminal_lock() const;

  // Waits until `condition` holds; `what` names it in the failure message.
  ::testing::AssertionResult wait_for(const std::function<bool()>& condition, std::string_view what,
                                      std::chrono::milliseconds timeout = kDefaultTimeout);
  ::testing::AssertionResult wait_for_row(int row, std::string_view text,
                                          std::chrono::milliseconds timeout = kDefaultTimeout);
  // Waits until the program sits in a key wait: the terminal is in
  // non-canonical mode and the program sleeps; then takes in what it wrote
  // before, until nothing more comes.
  ::testing::AssertionResult wait_for_key_wait(std::chrono::milliseconds timeout = kDefaultTimeout);

  // Waits for the program to end and reads all it wrote. A program that
  // outlives the timeout is killed, with whatever it started there, and the
  // ending says so.
  Ending wait_for_exit(std::chrono::milliseconds timeout = kDefaultTimeout);
  bool running();
  // Whether the program is asleep (blocked in a read, a write or a wait).
  bool program_sleeps() const;
  pid_t pid() const { return pid_; }

  // The terminal's mode when the program started, and now.
  const TerminalMode& mode_before() const { return mode_before_; }
  TerminalMode mode() const;
  // Takes what was typed but never read by the program. Only after it ended.
  std::string unread_input();

 private:
  class Screen;

  // Reads what is there, waiting up to `timeout_ms` for the first byte.
  void pump(int timeout_ms);
  void feed(std::string_view bytes);
  void note_exit(int status);
  void drain_after_exit();

  int master_ = -1;
  int slave_ = -1;  // held open like a user's shell holds its terminal
  int output_pipe_ = -1;
  int error_pipe_ = -1;
  pid_t pid_ = -1;
  std::optional<Ending> ending_;
  TerminalMode mode_before_;
  std::unique_ptr<Screen> screen_;
  std::string transcript_;
  std::string standard_output_;
  std::string standard_error_;
};

}  // namespace vxpack::testing
