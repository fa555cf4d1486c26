// Running the real vxpack binary from tests on a POSIX system, also as a
// user without privileges.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"

namespace vxpack::testing {

// The vxpack and vxinfo binaries under test.
const char* vxpack_binary();
const char* vxinfo_binary();

struct RunResult {
  int exit_status = -1;  // -1 when ended by a signal
  int signal = 0;        // the signal that ended it, else 0
  std::string standard_output;
  std::string standard_error;
  bool timed_out = false;  // it outlived the run's timeout and was killed
};

struct RunOptions {
  std::filesystem::path directory = ".";
  // Extra "NAME=value" entries on top of the test's own environment.
  std::vector<std::string> environment;
  // Bytes fed to standard input; standard input is /dev/null when empty.
  std::string standard_input;
  // Runs the child as this user and group (needs root), when not -1, and
  // in these supplementary groups besides (none when empty).
  int user = -1;
  int group = -1;
  std::vector<gid_t> more_groups;
  // Applied in the child before exec: RLIMIT_FSIZE in bytes (its soft
  // limit), when not -1.
  long long file_size_limit = -1;
  std::chrono::seconds timeout{20};
};

// The test's own environment for a child: without the variables `removed`
// names, and with the `extra` "NAME=value" entries, each in place of an
// inherited or earlier one of the same name.
std::vector<std::string> child_environment(const std::vector<std::string>& extra,
                                           const std::vector<std::string>& removed = {});
// The words' characters, ended by a null pointer, as exec takes them.
std::vector<char*> exec_pointers(std::vector<std::string>& words);

// What a child execs: `program` with `arguments`, in the test's own
// environment with the `extra` "NAME=value" entries (child_environment).
// Made before the fork, so that the child allocates nothing.
class ChildCommand {
 public:
  ChildCommand(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& extra_environment);
  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;
  // Returns only where the exec fails.
  void exec();

 private:
  std::vector<std::string> words_;
  std::vector<std::string> environment_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// For a child between fork and exec: every signal at its default action
// and none held, whatever the test runner ignores or holds, as a user's
// shell starts a program.
void start_with_default_signals();

// For a child between fork and exec: sets RLIMIT_FSIZE's soft limit (when
// not -1), then takes the group, with `more_groups` as its supplementary
// groups, and the user (when not -1). False when they cannot be taken.
bool limit_and_become(long long file_size_limit, int user, int group,
                      const std::vector<gid_t>& more_groups = {});

// For a child of run() and its kin between fork and exec: a session of its
// own, the options' directory, `input` (or /dev/null where it is -1),
// `output` and `error` as its standard streams, the default signals, and
// the options' limit and user. Ends the child with 126 where any of it fails.
void enter_run_child(const RunOptions& options, int input, int output, int error);

// Ends every process of the session `leader` leads, but the leader itself
// once it has ended (a zombie for its parent to reap): the children a
// shell, a script or a program of the test started, and theirs, however
// they went on after the leader, so that nothing the test started outlives
// it. Each child a test starts leads a session of its own.
void end_session(pid_t leader);

// Runs `program` with `arguments` in a new session, so it has no
// controlling terminal, and waits for it. A child that outlives the timeout
// is killed with everything it started (the result says so: timed_out, its
// signal, and a last line on its standard error that names the command),
// and so is whatever it left running when it ended.
RunResult run(const std::string& program, const std::vector<std::string>& arguments,
              const RunOptions& options = {});

inline RunResult run_vxpack(const std::vector<std::string>& arguments,
                            const RunOptions& options = {}) {
  return run(vxpack_binary(), arguments, options);
}

inline RunResult run_vxinfo(const std::vector<std::string>& arguments,
                            const RunOptions& options = {}) {
  return run(vxinfo_binary(), arguments, options);
}

// A run whose standard output or error is a pipe that is full when it
// starts, so that its first write there waits until the test drains it: a
// run held at a known point, for signals to come to. Its other streams are
// the null device; it has no controlling terminal.
class HeldRun {
 public:
  enum class Stream { output, error };
  // `non_blocking`: the pipe's writing end is non-blocking, as a program
  // that shares it may leave it, so the run's writes fail with EAGAIN.
  HeldRun(const std::vector<std::string>& command, const std::filesystem::path& directory,
          Stream held, bool non_blocking = false,
          std::chrono::seconds let_go = std::chrono::seconds(20));
  // Kills the run, with anything it started, if it still runs.
  ~HeldRun();
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  pid_t pid() const { return pid_; }
  // Whether the run sleeps in the system call `number` (SYS_write, ...).
  bool waits_in(long number) const;
  // Whether it has ended (and so sleeps nowhere).
  bool ended();
  // Reads the pipe to its end, which comes when the run ends, and returns
  // what the run wrote there.
  std::string drain();
  // Waits for the run's end: its status or its signal (the streams empty).
  RunResult wait();
  // Both give the run `let_go` to end once they wait for it; one that
  // outlives that is killed with what it started, the result says so
  // (timed_out), and a line on the test's standard error names it.

 private:
  void end_outlived();

  std::string program_;
  pid_t pid_ = -1;
  int pipe_ = -1;
  std::size_t filling_ = 0;
  std::optional<RunResult> ended_;
  std::chrono::seconds let_go_;
  std::optional<std::chrono::steady_clock::time_point> waited_since_;
  bool timed_out_ = false;
};

// Every signal that ends a process by default and may come from outside it
// (a user's kill, a shell, a timer, a resource limit), by name; SIGINT, the
// break, is not among them.
struct NamedSignal {
  std::string name;
  int number;
};
std::vector<NamedSignal> end_signals();

// Makes `path` belong to the user that UnprivilegedRunner runs as.
void give_to_unprivileged_user(const std::filesystem::path& path);

// Runs a program as a user without privileges. Under root that is nobody
// (uid and gid 65534) running a copy of the binary that this user can reach;
// otherwise the test's own user, who has no privileges to drop.
class UnprivilegedRunner {
 public:
  explicit UnprivilegedRunner(const std::string& binary = vxpack_binary());
  int user() const;
  int group() const;
  const std::string& binary() const { return binary_; }
  // `options` with the user and group to run as.
  RunOptions as_user(RunOptions options) const;
  RunResult run(const std::vector<std::string>& arguments, const RunOptions& options) const {
    return testing::run(binary_, arguments, as_user(options));
  }

 private:
  bool as_root_;
  TempDir binary_directory_;
  std::string binary_;
};

}  // namespace vxpack::testing
