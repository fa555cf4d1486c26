// Running vxpack.exe from tests on Windows (or under Wine), and the test's
// own console, through which the tests see the screen as the console shows
// it.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/files.h"

namespace vxpack::windows_testing {

using testing::list_directory;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// vxpack.exe, which the build puts beside the test programs.
const std::string& vxpack_exe();
// vxinfo.exe, beside it.
const std::string& vxinfo_exe();
// A program of the build, by its file name: the directory of the test
// programs and `name`.
std::string program_path(const std::string& name);

// Whether the child shares the test's console or has none at all.
enum class ConsoleUse { none, shared };

// Where the child's standard error goes: a pipe the test reads, or the
// test's console (with ConsoleUse::shared), as a console window's shell
// gives it. Only with standard error the console does the child use the
// console window; else its console text comes on standard error.
enum class ErrorStream { pipe, console };

struct RunOptions {
  std::string directory;  // the working directory; empty for the test's own
  ConsoleUse console = ConsoleUse::none;
  // Standard output and error go to the console itself instead of being
  // captured (with ConsoleUse::shared).
  bool streams_on_console = false;
  // Standard error alone goes to the console, standard output still
  // captured.
  ErrorStream standard_error = ErrorStream::pipe;
  // Standard output is a pipe whose reading end is closed before the child
  // starts, so that every write to it fails.
  bool output_unread = false;
  std::chrono::milliseconds timeout{20000};
};

struct RunResult {
  DWORD exit_code = 0;
  bool timed_out = false;
  std::string standard_output;
  std::string standard_error;
};

// A running child process. Its standard input is NUL; standard output and
// error are captured. A child still running when its object goes is
// killed.
class Child {
 public:
  // `command_line` is handed over as it is, the program's name included.
  Child(const std::string& command_line, const RunOptions& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool running() const;
  // Sends the console's break signal, as a Ctrl-C typed while the console
  // takes it as one gives; the child must share the test's console.
  bool send_break() const;
  // Waits for the end, at most the run's timeout; kills the child then.
  RunResult finish();

 private:
  struct Capture;
  PROCESS_INFORMATION process_{};
  std::chrono::milliseconds timeout_;
  Capture* output_ = nullptr;
  Capture* error_ = nullptr;
};

RunResult run(const std::string& command_line, const RunOptions& options = {});

// `program` with `arguments` after its name, quoted as Windows programs
// are usually started: `"...\vxpack.exe" arguments`.
std::string program_command(const std::string& program, const std::string& arguments);
inline std::string vxpack_command(const std::string& arguments) {
  return program_command(vxpack_exe(), arguments);
}
inline RunResult run_vxpack(const std::string& arguments, const RunOptions& options = {}) {
  return run(vxpack_command(arguments), options);
}

// Each word in double quotes, with what is inside escaped so that the C
// runtime's split of the command line gives the word back as it is.
std::string quoted_words(const std::vector<std::string>& words);
inline RunResult run_vxinfo(const std::vector<std::string>& words, const RunOptions& options = {}) {
  return run(program_command(vxinfo_exe(), quoted_words(words)), options);
}

// While in scope, the build's programs (vxpack.exe, vxinfo.exe) are found
// by their names alone, first on PATH, for commands run through cmd.exe.
class BuildProgramsOnPath {
 public:
  BuildProgramsOnPath();
  ~BuildProgramsOnPath();
  BuildProgramsOnPath(const BuildProgramsOnPath&) = delete;
  BuildProgramsOnPath& operator=(const BuildProgramsOnPath&) = delete;

 private:
  std::string old_path_;
};

// Polls `condition` until it holds or `limit` passes; returns its last value.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

// The console this test runs in, which children run with ConsoleUse::shared
// write to and read keys from.
class TestConsole {
 public:
  // False when the test has no console (it was not started in one).
  static bool available();

  TestConsole();
  ~TestConsole();
  TestConsole(const TestConsole&) = delete;
  TestConsole& operator=(const TestConsole&) = delete;

  // Makes the window and the buffer `columns` x `rows`, fills them with
  // `fill` in `attributes`, which also become the attributes in force, puts
  // the cursor at the top left and drops pending input.
  void reset(int columns, int rows, WORD attributes, char fill);

  // Row `row` of the window (from 1), trailing blanks removed.
  std::string row(int row) const;
  // Every row of the window.
  std::vector<std::string> rows() const;
  WORD attributes_at(int column, int row) const;
  // The cursor as (column, row) in the window, from 1.
  std::pair<int, int> cursor() const;

  DWORD input_mode() const;
  DWORD output_mode() const;

  struct KeyEvent {
    bool down;
    WORD virtual_key;
    char character;
    DWORD control_keys;
  };
  // A key going down and up again.
  static std::vector<KeyEvent> press(WORD virtual_key, char character, DWORD control_keys = 0);
  // Puts key events into the input buffer at once, as the keyboard would.
  void put_keys(const std::vector<KeyEvent>& keys);
  // The input events still waiting, oldest first, without taking them.
  std::vector<INPUT_RECORD> pending_input() const;

 private:
  HANDLE output_;
  HANDLE input_;
  DWORD saved_input_mode_ = 0;
  DWORD saved_output_mode_ = 0;
};

}  // namespace vxpack::windows_testing
