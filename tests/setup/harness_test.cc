// The tests' own runs end what they start, on every way out: a run that
// outlives its timeout goes with everything it started (a FIFO's writer, a
// job in the background), so does whatever a run leaves running when it
// ends, a held run that never ends is killed once the test has waited long
// enough for it, a run stepped through its system calls is killed and
// reaped when it outlives its timeout or its watcher throws, and a
// terminal's program goes with the jobs its shell started when the test
// lets go of the terminal.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/subprocess.h"
#include "support/system_calls.h"
#include "terminal/harness.h"

namespace vxpack::testing {
namespace {

using namespace std::chrono_literals;

// The process id a run wrote to `file`.
pid_t pid_in(const std::filesystem::path& file) {
  std::ifstream in(file);
  long pid = 0;
  if (!(in >> pid) || pid <= 0) throw std::runtime_error("no process id in " + file.string());
  return static_cast<pid_t>(pid);
}

// Whether `pid` has ended (gone, or a zombie whose parent has yet to reap
// it) within a few seconds: a killed process takes a moment to go.
bool ends_soon(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto name_end = line.rfind(')');
    if (name_end != std::string::npos && name_end + 2 < line.size() &&
        (line[name_end + 2] == 'Z' || line[name_end + 2] == 'X')) {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// Whether `file` exists and holds a line.
bool written(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  return std::getline(in, line) && in.good();
}

TEST(TestHarness, ARunThatOutlivesItsTimeoutGoesWithEverythingItStarted) {
  // A shell whose child waits to open a FIFO that no one reads, and holds
  // the run's standard error: killing the shell alone would leave it, and
  // the run reading on.
  TempDir dir;
  const RunResult result =
      run("/bin/sh",
          {"-c", "mkfifo fifo; sh -c 'echo $$ > writer; exec echo x > fifo' & sleep 60 & wait"},
          {.directory = dir.path(), .timeout = 1s});
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_TRUE(result.standard_error.ends_with(
      "[run] /bin/sh still ran after 1 s: it was killed with everything it started\n"))
      << result.standard_error;
  EXPECT_TRUE(ends_soon(pid_in(dir / "writer"))) << "the FIFO's writer was left running";
}

TEST(TestHarness, WhatARunLeavesRunningWhenItEndsIsEnded) {
  TempDir dir;
  const RunResult result = run("/bin/sh", {"-c", "sleep 60 >/dev/null 2>&1 & echo $! > sleeper"},
                               {.directory = dir.path()});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_FALSE(result.timed_out);
  EXPECT_TRUE(ends_soon(pid_in(dir / "sleeper"))) << "the job in the background was left";
}

TEST(TestHarness, AHeldRunThatNeverEndsIsKilledWhenTheTestWaitsForIt) {
  TempDir dir;
  HeldRun held({"/bin/sh", "-c", "sleep 60 & echo $! > sleeper; wait"}, dir.path(),
               HeldRun::Stream::error, false, 1s);
  EXPECT_EQ(held.drain(), "");
  const RunResult result = held.wait();
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_TRUE(ends_soon(pid_in(dir / "sleeper"))) << "the run's child was left running";
}

// Notes the program's process id at its first call, and throws at its
// tenth, as a watcher whose own work fails does.
class ThrowingWatcher final : public SystemCallWatcher {
 public:
  int entering(const SystemCall& call, pid_t program) override {
    program_ = program;
    if (call.ordinal == 10) throw std::runtime_error("the watcher's own work failed");
    return 0;
  }
  void left(const SystemCall&, pid_t) override {}
  pid_t program() const { return program_; }

 private:
  pid_t program_ = -1;
};

class QuietWatcher final : public SystemCallWatcher {
 public:
  int entering(const SystemCall&, pid_t) override { return 0; }
  void left(const SystemCall&, pid_t) override {}
};

TEST(TestHarness, ARunSteppedThroughItsCallsIsEndedHoweverTheSteppingEnds) {
  if (const std::string why = system_call_stepping_unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ThrowingWatcher throwing;
  EXPECT_THROW(run_watched("/bin/sleep", {"60"}, {}, throwing), std::runtime_error);
  ASSERT_GT(throwing.program(), 0);
  EXPECT_TRUE(ends_soon(throwing.program())) << "the stopped program was left behind";

  QuietWatcher quiet;
  const RunResult result = run_watched("/bin/sleep", {"60"}, {.timeout = 1s}, quiet);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_TRUE(result.standard_error.ends_with(
      "[run_watched] /bin/sleep still ran after 1 s: it was killed\n"))
      << result.standard_error;
}

TEST(TestHarness, ATerminalsProgramGoesWithWhatItStarted) {
  TempDir dir;
  {
    // Outlives the wait for its end, its child beside it.
    TerminalSession session({.program = "/bin/sh",
                             .arguments = {"-c", "sleep 60 & echo $! > sleeper; wait"},
                             .directory = dir.path()});
    const Ending ending = session.wait_for_exit(500ms);
    EXPECT_TRUE(ending.timed_out);
    EXPECT_TRUE(ends_soon(pid_in(dir / "sleeper"))) << "the shell's child was left running";
  }
  // A job of an interactive shell has a process group of its own, and the
  // test lets go of the terminal while it runs.
  pid_t job = -1;
  {
    TerminalSession session({.program = dash_binary(),
                             .arguments = {"-i"},
                             .directory = dir.path(),
                             .environment = {"PS1=$ ", "ENV=/dev/null"}});
    ASSERT_TRUE(session.wait_for_row(1, "$"));
    session.type("sh -c 'echo $$ > job; exec sleep 60' &\n");
    ASSERT_TRUE(
        session.wait_for([&] { return written(dir / "job"); }, "the job to write its process id"));
    job = pid_in(dir / "job");
  }
  EXPECT_TRUE(ends_soon(job)) << "the shell's job was left running";
}

}  // namespace
}  // namespace vxpack::testing
