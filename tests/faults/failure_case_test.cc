// The table of failure cases under the fault injector. Each case runs once
// as it is, and its trace is read against the model of the run's calls:
// where a real failure stops must be where the model puts that call. Then
// an end signal and a break request arrive before each of its steps in
// turn: however it is interrupted, a run that fails leaves its directory
// exactly as it was.
#include <signal.h>

#include <gtest/gtest.h>

#include <iostream>

#include "faults/fault_cases.h"

namespace vxpack::faults {
namespace {

namespace fs = std::filesystem;
using testing::FailureCase;
using testing::FailureRun;
using testing::Snapshot;

// A run of one case, in a scene of its own.
struct CaseRun {
  RunResult result;
  Snapshot before;
  Snapshot after;
  std::vector<TraceEntry> trace;
};

class FailureCaseRunner {
 public:
  explicit FailureCaseRunner(const FailureRun& failure_run) : failure_run_(failure_run) {
    if (failure_run.failure.unprivileged) unprivileged_.emplace(faulty_binary());
  }

  CaseRun run(const std::string& plan) const {
    Scene scene(failure_run_);
    CaseRun made;
    made.before = testing::snapshot(scene.work());
    testing::RunOptions options{.directory = scene.work(),
                                .environment = scene.fault_environment(plan),
                                .file_size_limit = failure_run_.failure.file_size_limit};
    if (unprivileged_) options = unprivileged_->as_user(options);
    made.result = testing::run(unprivileged_ ? unprivileged_->binary() : faulty_binary(),
                               {scene.name()}, options);
    made.after = testing::snapshot(scene.work());
    made.trace = read_trace(scene.trace_path());
    return made;
  }

  // What a run reads and packs of the object file the case arranges; an
  // empty one where there is none.
  testing::RunInput input() const {
    Scene scene(failure_run_);
    const fs::path object = scene.work() / (scene.name() + ".obj");
    std::error_code error;
    return testing::run_input_of(fs::is_regular_file(object, error) ? testing::read_file(object)
                                                                    : "");
  }

 private:
  const FailureRun& failure_run_;
  std::optional<testing::UnprivilegedRunner> unprivileged_;
};

// Checks the run against the case's own ending: status, report, console.
void expect_own_ending(const FailureCase& failure, const CaseRun& made) {
  EXPECT_EQ(made.result.signal, 0);
  EXPECT_EQ(made.result.exit_status, failure.exit_status);
  EXPECT_EQ(made.result.standard_output, testing::expected_standard_output(failure));
}

// Where the model of the run's calls puts the last file-system call the
// case made: the call whose failure ended it. Returns why the trace could
// not be read against the model, or nothing.
std::string expect_model_agrees(const FailureCase& failure, const CaseRun& clean,
                                const testing::RunInput& input) {
  // A create refused after it opened the file to be written in place lets
  // go of what it opened: those closes follow the failure, no call of the
  // run's.
  std::vector<TraceEntry> trace = clean.trace;
  const auto lets_go = [](const TraceEntry& entry) {
    return entry.kind == "close" && (entry.detail == "group" || entry.detail == "directory");
  };
  for (std::size_t at = trace.size(); failure.exit_status == 73 && at-- > 0;) {
    if (lets_go(trace[at])) {
      trace.erase(trace.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (!trace[at].is_console()) {
      break;
    }
  }
  std::string problem;
  const auto places = places_of(trace, input, problem, nullptr, failure.writing);
  if (!places) return problem;
  std::optional<Place> last;
  bool created = false;
  for (std::size_t at = 0; at < trace.size(); ++at) {
    if (trace[at].is_console()) continue;
    last = (*places)[at];
    created = created || last->step == Step::creating;
  }
  if (failure.before_the_create) {
    EXPECT_FALSE(created) << "the group file is created before the run refuses";
  }
  if (failure.before_any_file_system_call) {
    if (last) return "the run makes a file-system call where no path can hold the name";
  } else if (failure.report && failure.report->site == testing::kSiteCheckedAfterTheCreate) {
    // The check looks at bytes read before: it follows the create.
    if (!last) return "the run reports a failed check without a file-system call";
    EXPECT_EQ(last->step, Step::creating);
  } else if (failure.report) {
    if (!last) return "the run reports a failed check without a file-system call";
    EXPECT_EQ(last->step, Step::checked);
    EXPECT_TRUE(last->report == *failure.report)
        << "the model puts the last call at site " << static_cast<int>(last->report.site)
        << ", detail " << last->report.detail;
  } else if (failure.exit_status == 65 && !failure.before_the_create) {
    // A title too long, found in bytes read before the create.
    if (!last) return "the run refuses a title without a file-system call";
    EXPECT_EQ(last->step, Step::creating);
  } else if (failure.exit_status == 66 || failure.exit_status == 73) {
    if (!last) return "the run reports an open or create failure without a file-system call";
    EXPECT_EQ(last->step, failure.exit_status == 66 ? Step::opening : Step::creating);
  }
  return "";
}

// Where the failure stop's report is out: right before the line that says
// why, the last text of a run that ends in one; the end of the trace for
// any other run.
std::size_t report_written_at(const std::vector<TraceEntry>& trace, bool ends_in_failure_stop) {
  for (std::size_t at = trace.size(); ends_in_failure_stop && at-- > 0;) {
    if (trace[at].is_console() && trace[at].detail == "text") return at;
  }
  return trace.size();
}

// Whether a break request that arrives before entry `at` is acted on: some
// console write or key wait that looks for it comes at or after it, before
// a failure stop's report (once it is out, its code is the status).
bool break_is_acted_on(const std::vector<TraceEntry>& trace, std::size_t at,
                       bool ends_in_failure_stop) {
  const std::size_t end = report_written_at(trace, ends_in_failure_stop);
  for (; at < end; ++at) {
    const std::string& operation = trace[at].detail;
    if (trace[at].is_console() &&
        (operation == "text" || operation == "line_end" || operation == "key_wait")) {
      return true;
    }
  }
  return false;
}

TEST(FailureCasesUnderFaults, EndTheirWayAndInterruptedAtAnyStepChangeNothing) {
  const std::vector<FailureRun> failure_runs = testing::one_run_of_each_case();
  std::vector<std::optional<FailureCaseRunner>> runners(failure_runs.size());
  std::vector<CaseRun> clean(failure_runs.size());
  std::vector<testing::RunInput> inputs(failure_runs.size());
  std::vector<std::function<void()>> jobs;
  for (std::size_t at = 0; at < failure_runs.size(); ++at) {
    runners[at].emplace(failure_runs[at]);
    jobs.push_back([&, at] {
      clean[at] = runners[at]->run("");
      inputs[at] = runners[at]->input();
    });
  }
  run_in_parallel(jobs);

  struct Interruption {
    std::size_t case_index;
    std::size_t trace_index;
    bool end_signal;  // SIGTERM, else a break request
    CaseRun made;
  };
  std::vector<Interruption> interruptions;
  std::string model_problem;
  int cases_off_the_model = 0;
  for (std::size_t at = 0; at < failure_runs.size(); ++at) {
    const FailureCase& failure = failure_runs[at].failure;
    SCOPED_TRACE(failure.label);
    expect_own_ending(failure, clean[at]);
    EXPECT_EQ(testing::console_lines(clean[at].result.standard_error),
              testing::expected_console(failure));
    EXPECT_EQ(clean[at].after, clean[at].before);
    if (const std::string problem = expect_model_agrees(failure, clean[at], inputs[at]);
        !problem.empty()) {
      if (model_problem.empty()) model_problem = failure.label + ": " + problem;
      ++cases_off_the_model;
    }
    for (std::size_t entry = 0; entry < clean[at].trace.size(); ++entry) {
      interruptions.push_back({at, entry, true, {}});
      interruptions.push_back({at, entry, false, {}});
    }
  }
  if (cases_off_the_model > 0) {
    ADD_FAILURE() << cases_off_the_model << " cases do not follow the run's contract; the first, "
                  << model_problem;
  }
  jobs.clear();
  for (Interruption& interruption : interruptions) {
    jobs.push_back([&] {
      const TraceEntry& entry = clean[interruption.case_index].trace[interruption.trace_index];
      interruption.made = runners[interruption.case_index]->run(
          plan_for(entry, interruption.end_signal ? "sigterm" : "sigint"));
    });
  }
  run_in_parallel(jobs);

  for (const Interruption& interruption : interruptions) {
    const FailureCase& failure = failure_runs[interruption.case_index].failure;
    const std::vector<TraceEntry>& trace = clean[interruption.case_index].trace;
    const CaseRun& made = interruption.made;
    SCOPED_TRACE(
        failure.label + ", VXPACK_FAULT=" +
        plan_for(trace[interruption.trace_index], interruption.end_signal ? "sigterm" : "sigint"));
    if (interruption.end_signal) {
      const bool after_report =
          interruption.trace_index >= report_written_at(trace, failure.report.has_value());
      EXPECT_EQ(made.result.signal, SIGTERM) << "exit status " << made.result.exit_status;
      EXPECT_EQ(made.result.standard_output,
                after_report ? testing::expected_standard_output(failure) : "");
    } else if (break_is_acted_on(trace, interruption.trace_index, failure.report.has_value())) {
      EXPECT_EQ(made.result.exit_status, 255);
      EXPECT_TRUE(made.result.standard_error.ends_with("^C\n")) << made.result.standard_error;
      EXPECT_EQ(made.result.standard_output, "");
    } else {
      expect_own_ending(failure, made);
    }
    EXPECT_EQ(made.after, made.before) << "the directory changed";
  }
  std::cout << "[ faults   ] " << failure_runs.size() << " failure cases and "
            << interruptions.size() << " of their points tried\n";
}

}  // namespace
}  // namespace vxpack::faults
