// SIGTERM, SIGHUP and SIGQUIT during a run: before the rename the process
// dies by that signal, the new file removed and an older group file kept
// byte for byte; from the rename on they are held, and the run ends as the
// success it is, with the new file.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <future>

#include "faults/fault_cases.h"

namespace vxpack::faults {
namespace {

struct EndSignal {
  const char* action;
  int number;
};
constexpr EndSignal kEndSignals[] = {{"sigterm", SIGTERM}, {"sighup", SIGHUP}};

class EndSignalAtEveryStep : public ::testing::TestWithParam<StudyObject> {};

TEST_P(EndSignalAtEveryStep, RaisedBeforeEachCallAndConsoleOperation) {
  Study study;
  if (!study_input(GetParam().bytes, study)) return;
  std::vector<FaultCase> cases;
  for (const EndSignal& end_signal : kEndSignals) {
    for (std::size_t at = 0; at < study.trace.size(); ++at) {
      cases.push_back({plan_for(study.trace[at], end_signal.action),
                       expect_end_signal(study.places[at], end_signal.number)});
    }
  }
  run_cases(study, cases, "end-signal points");
}

INSTANTIATE_TEST_SUITE_P(Inputs, EndSignalAtEveryStep,
                         ::testing::Values(raw_object(1), raw_object(5000), raw_object(65517),
                                           intel_hex_object(1), intel_hex_object(5000)),
                         [](const auto& info) { return info.param.label; });

TEST(EndSignals, FaultSignalsAndTheLibrarysOwnBeforeEachCallAndConsoleOperation) {
  // The signals of a fault, sent from outside, and those the C library
  // keeps for itself (32 and 33 with glibc) end the run as the end signals
  // do: the new file removed, or, once renamed, held until the run is done.
  Study study;
  if (!study_input(object_of_size(5000), study)) return;
  // Some of them leave a core, which would be something left behind.
  const rlimit no_core{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
  std::vector<int> signals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};
  for (int reserved = 32; reserved < SIGRTMIN; ++reserved) signals.push_back(reserved);
  std::vector<FaultCase> cases;
  for (const int signal : signals) {
    for (std::size_t at = 0; at < study.trace.size(); ++at) {
      cases.push_back({plan_for(study.trace[at], "signal=" + std::to_string(signal)),
                       expect_end_signal(study.places[at], signal)});
    }
  }
  run_cases(study, cases, "fault and library signal points");
}

TEST(EndSignals, SentFromOutsideWhileTheRunWaits) {
  // The run stops at the call named and waits there; the signal comes from
  // this process, as it would from a user or a shell.
  Study study;
  if (!study_input(object_of_size(5000), study)) return;
  const ReportPlace commit{Site::group_file_commit};
  struct Point {
    std::string plan;
    bool from_the_rename_on;  // the signals are held until the run is done
  };
  const Point kPoints[] = {
      {study.plan_at("open_for_reading", {}, "pause"), false},
      {study.plan_at("create_replacement", {}, "pause"), false},
      // Made, but not yet registered for removal: the end signals are held
      // back until it is.
      {study.plan_at("create_replacement", {}, "pause-after"), false},
      {study.plan_at("write", {Site::header}, "pause"), false},
      {study.plan_at("read", {Site::block_read, 1}, "pause"), false},
      {study.plan_at("write", {Site::block_write, 1}, "pause"), false},
      {study.plan_at("close", commit, "pause"), false},
      {study.plan_at("close", commit, "pause-after"), false},
      {study.plan_at("rename", commit, "pause"), true},
      {study.plan_at("rename", commit, "pause-after"), true},
  };
  // SIGQUIT (the terminal's Ctrl-\) ends the run like the end signals; the
  // core it leaves would be something left behind, so none is written.
  const rlimit no_core{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
  const int kSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
  int tried = 0;
  for (const Point& point : kPoints) {
    for (const int signal : kSignals) {
      Scene scene(study.object);
      auto running = std::async(std::launch::async, [&] { return scene.run_faulty(point.plan); });
      const std::optional<pid_t> paused = wait_until_paused(scene);
      const bool sent = paused && kill(*paused, signal) == 0;
      Outcome outcome;
      outcome.result = running.get();
      outcome.group_file = scene.group_file();
      outcome.listing = scene.listing();
      ASSERT_TRUE(sent) << point.plan << ": the run never paused";
      // A break request waits for the next console write, and an end signal
      // ends the run at once; from the rename on, both wait for its end.
      Expected expected{.kind = Expected::killed, .signal = signal};
      if (signal == SIGINT) expected = {.kind = Expected::break_stop};
      if (point.from_the_rename_on) expected = {.kind = Expected::done};
      check_outcome(point.plan + " then signal " + std::to_string(signal), expected, outcome,
                    study.reference, study.listing);
      ++tried;
    }
  }
  std::cout << "[ faults   ] " << tried << " signals sent from outside\n";
}

}  // namespace
}  // namespace vxpack::faults
