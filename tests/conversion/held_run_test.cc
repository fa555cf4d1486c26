// Runs held midway: their console text waits on a full standard error, the
// new group file made and half the run to come. Every signal that would end
// the process ends it, by that signal, with the new file removed; a signal
// the run was started with ignored (nohup, a shell's background job) stays
// ignored. And a report on a full standard output that does not block waits
// until it can be written, rather than being lost.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/console_text.h"
#include "support/failure_cases.h"
#include "support/group_file.h"
#include "support/objects.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether the run's directory holds a new group file not yet in place.
bool replacement_made(const fs::path& directory) {
  for (const std::string& name : list_directory(directory)) {
    if (name.starts_with("prog.85g.")) return true;
  }
  return false;
}

// Polls `condition` for a generous while; false when it never held.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class HeldConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(directory_ / "prog.obj", object_);
    write_file(directory_ / "prog.85g", older_group_file());
  }
  // Starts `command` (vxpack prog, or a command that runs it) with its
  // console text held, and waits until its new group file is made.
  HeldRun& start(const std::vector<std::string>& command) {
    run_.emplace(command, directory_.path(), HeldRun::Stream::error);
    EXPECT_TRUE(eventually([&] { return replacement_made(directory_.path()) || run_->ended(); }));
    EXPECT_FALSE(run_->ended()) << "the run ended before it was held";
    return *run_;
  }
  void expect_untouched() {
    EXPECT_EQ(list_directory(directory_.path()),
              (std::vector<std::string>{"prog.85g", "prog.obj"}));
    EXPECT_TRUE(read_file(directory_ / "prog.85g") == older_group_file());
  }
  void expect_done(HeldRun& run) {
    EXPECT_EQ(console_lines(run.drain()), done_lines(object_.size()));
    EXPECT_EQ(run.wait().exit_status, 0);
    EXPECT_EQ(list_directory(directory_.path()),
              (std::vector<std::string>{"prog.85g", "prog.obj"}));
    EXPECT_TRUE(read_file(directory_ / "prog.85g") == expected_group_file("prog", object_, 0xFD));
  }

  TempDir directory_;
  const std::string object_ = object_of_size(5000);
  std::optional<HeldRun> run_;
};

TEST_F(HeldConversion, EveryEndSignalEndsTheRunByItAndRemovesTheNewFile) {
  for (const NamedSignal& end : end_signals()) {
    SCOPED_TRACE(end.name);
    HeldRun& run = start({vxpack_binary(), "prog"});
    ASSERT_EQ(kill(run.pid(), end.number), 0);
    const RunResult result = run.wait();
    EXPECT_EQ(result.signal, end.number) << "exit status " << result.exit_status;
    expect_untouched();
  }
}

TEST_F(HeldConversion, AHangUpUnderNohupIsIgnored) {
  HeldRun& run = start({"/usr/bin/nohup", vxpack_binary(), "prog"});
  ASSERT_EQ(kill(run.pid(), SIGHUP), 0);
  expect_done(run);
}

TEST_F(HeldConversion, ABreakInABackgroundJobOfAScriptIsIgnored) {
  // A shell without job control starts a background job with SIGINT and
  // SIGQUIT ignored; the job's process id goes to a file outside the run's
  // directory.
  TempDir aside;
  const fs::path pid_file = aside / "pid";
  HeldRun& run = start({"/bin/sh", "-c", "\"$0\" prog & echo $! > \"$1\"; wait $!", vxpack_binary(),
                        pid_file.string()});
  ASSERT_TRUE(eventually([&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; }));
  const pid_t job = static_cast<pid_t>(std::stol(read_file(pid_file)));
  ASSERT_EQ(kill(job, SIGINT), 0);
  ASSERT_EQ(kill(job, SIGQUIT), 0);
  expect_done(run);
}

TEST(HeldReport, AReportOnAFullNonBlockingStandardOutputWaitsUntilItCanBeWritten) {
  TempDir directory;
  write_file(directory / "prog.obj", "no zero byte");
  HeldRun run({vxpack_binary(), "prog"}, directory.path(), HeldRun::Stream::output, true);
  // The report has met the full pipe: the run waits for room, or (had it
  // given up) has ended.
  ASSERT_TRUE(eventually([&] {
#ifdef SYS_poll
    if (run.waits_in(SYS_poll)) return true;
#endif
    return run.waits_in(SYS_ppoll) || run.ended();
  }));
  EXPECT_EQ(run.drain(), runtime_error_report(100, {Site::title_scan}));
  EXPECT_EQ(run.wait().exit_status, 100);
}

}  // namespace
}  // namespace vxpack::testing
