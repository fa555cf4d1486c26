/*
 * Builds the baseline for one input and judges faulted runs against it. study_input takes the
 * reference bytes from a clean run of vxpack and the trace from a clean run of vxpack_faulty, then
 * maps the trace to places in the run. Study::find and plan_for turn a trace entry into plan text,
 * and the expect_ functions derive the required ending from the place. run_cases runs the plans
 * and checks their outcomes. trace and places share one index, so neither may be reordered or
 * filtered alone.
 */
#include "faults/fault_cases.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <thread>

namespace vxpack::faults {

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, which
// keeps the object's bytes out of the log.
void PrintTo(const StudyObject& object, std::ostream* out) { *out << object.label; }

StudyObject raw_object(std::size_t size) {
  return {"Object" + std::to_string(size) + "Bytes", object_of_size(size)};
}

StudyObject intel_hex_object(std::size_t image_size) {
  return {"IntelHex" + std::to_string(image_size) + "Bytes",
          testing::intel_hex_of(object_of_size(image_size))};
}

void fail_off_the_contract(const std::string& problem) {
  ADD_FAILURE() << "the clean run does not follow the run's contract "
                   "(RunContract.CleanRunsMakeTheContractsCalls says the same): "
                << problem;
}

bool study_input(const std::string& object, Study& study, testing::Writing writing) {
  study.object = object;
  study.input = testing::run_input_of(object);
  study.writing = writing;
  {
    Scene scene(object, "prog", writing);
    const RunResult product = scene.run_product();
    EXPECT_EQ(product.exit_status, 0) << product.standard_error << product.standard_output;
    if (product.exit_status != 0 || !scene.group_file()) return false;
    study.reference = *scene.group_file();
    // However long the older group file was, the new one is as long as
    // what it packs makes it.
    EXPECT_EQ(study.reference.size(),
              testing::group_file_length(Scene::kUsualName.size(), study.input.packed_size))
        << "the group file that vxpack writes over an older one";
    study.listing = scene.expected_listing();
  }
  Scene scene(object, "prog", writing);
  const RunResult clean = scene.run_faulty("");
  EXPECT_EQ(clean.exit_status, 0) << clean.standard_error << clean.standard_output;
  EXPECT_TRUE(scene.group_file() == study.reference)
      << "without faults vxpack_faulty must write what vxpack writes";
  // HasFailure covers the whole current test: the non-fatal checks above end the study here, and
  // so does a failure recorded before study_input was called.
  if (::testing::Test::HasFailure()) return false;
  study.trace = read_trace(scene.trace_path());
  std::string problem;
  bool made_every_call = false;
  auto places = places_of(study.trace, study.input, problem, &made_every_call, writing);
  if (!places || !made_every_call) {
    fail_off_the_contract(problem);
    return false;
  }
  study.places = std::move(*places);
  return true;
}

std::string Study::describe() const {
  const std::string bytes = std::to_string(input.file_size) + " bytes";
  if (input.form == testing::ObjectForm::raw) return bytes;
  return "an Intel HEX text of " + bytes + " (an image of " + std::to_string(input.packed_size) +
         ")";
}

// The earliest match in trace order wins. Outside the checked, committing and settling steps the
// report is not compared, so an entry there matches whatever report is asked for; a file name
// narrows the search.
const TraceEntry* Study::find(std::string_view call, ReportPlace report,
                              std::string_view file) const {
  for (std::size_t at = 0; at < trace.size(); ++at) {
    if (!file.empty() && trace[at].detail != file) continue;
    const bool placed = places[at].step == Step::checked || places[at].step == Step::committing ||
                        places[at].step == Step::settling;
    if (trace[at].kind == call && (!placed || places[at].report == report)) return &trace[at];
  }
  return nullptr;
}

std::string Study::plan_at(std::string_view call, ReportPlace report,
                           const std::string& action) const {
  const TraceEntry* entry = find(call, report);
  if (entry == nullptr) {
    ADD_FAILURE() << "the clean run made no call " << call << " at site "
                  << static_cast<int>(report.site) << ", detail " << report.detail;
    // The injector knows no such kind, so a run given this plan is refused with status 125 instead
    // of passing as a run without a fault.
    return "no-such-call:1:" + action;
  }
  return plan_for(*entry, action);
}

Expected expect_error(const Place& place, int error) {
  // An interrupted close has lost nothing: what the group file holds was
  // flushed before, and the object file was only read.
  if (place.call == "close" && error == EINTR) return {.kind = Expected::done};
  switch (place.step) {
    case Step::opening:
      return {.kind = Expected::cannot_open, .system_error = error};
    case Step::creating:
      // A failure made at the create is the target's own.
      return {.kind = Expected::cannot_create, .system_error = error};
    case Step::releasing:
      return {.kind = Expected::done};
    default:
      return {.kind = Expected::failure_stop,
              .code = expected_code(error, place.transfer),
              .place = place.report,
              .committed = place.step == Step::settling};
  }
}

Expected expect_error_with_break(const Place& place, int error) {
  const Expected failing = expect_error(place, error);
  // A reported failure outweighs the break, except at the site checked after the create, which
  // ends as a break just as a failed open or create does. Where the failure alone would leave the
  // run done, only the break counts.
  if (failing.kind == Expected::failure_stop &&
      failing.place.site != testing::kSiteCheckedAfterTheCreate) {
    return failing;
  }
  if (failing.kind == Expected::done) return expect_break(place);
  return {.kind = Expected::break_stop};
}

// A read or write that moves fewer bytes than asked: the run goes on with
// the rest, unless no byte moved at all.
Expected expect_cut(const Place& place, const TraceEntry& entry, bool shortened) {
  // Integer halving settles the smallest case: 5000 bytes asked give 2500 moved and the run goes
  // on, while 1 byte gives 0 and counts as a zero transfer.
  const std::size_t moved = shortened ? entry.bytes / 2 : 0;
  if (moved > 0) return {.kind = Expected::done};
  // The old content of a file written in place, kept before anything is
  // written: all of it, or the create fails, as for a file that changed
  // under the run (EAGAIN).
  if (place.step == Step::creating)
    return {.kind = Expected::cannot_create, .system_error = EAGAIN};
  if (place.transfer == Transfer::reading) {
    // Nothing beyond the end is what the last read is to find.
    if (place.report.site == Site::object_end) return {.kind = Expected::done};
    return {.kind = Expected::failure_stop, .code = 100, .place = place.report};
  }
  return {.kind = Expected::failure_stop, .code = 101, .place = place.report};
}

Expected expect_break(const Place& place) {
  // A break during the commit, or after it, comes too late to undo.
  if (comes_after_commit(place.step) || place.step == Step::committing) {
    return {.kind = Expected::done};
  }
  return {.kind = Expected::break_stop};
}

// The committing step is left out here; expect_break and expect_end_signal add it themselves,
// since for them a commit under way is already too late.
bool comes_after_commit(Step step) {
  return step == Step::settling || step == Step::releasing || step == Step::after_commit;
}

Expected expect_end_signal(const Place& place, int signal) {
  if (place.step == Step::committing || comes_after_commit(place.step)) {
    return {.kind = Expected::done};
  }
  return {.kind = Expected::killed, .signal = signal};
}

std::optional<pid_t> wait_until_paused(const Scene& scene) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The injector renames the finished ready file into place, so once the name exists the number in
  // it is whole.
  while (!std::filesystem::exists(scene.ready_path())) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return static_cast<pid_t>(std::stol(testing::read_file(scene.ready_path())));
}

std::string plan_for(const TraceEntry& entry, const std::string& action) {
  return entry.kind + ":" + std::to_string(entry.ordinal) + ":" + action;
}

void run_cases(const Study& study, const std::vector<FaultCase>& cases, const std::string& what) {
  std::vector<Outcome> outcomes(cases.size());
  std::vector<std::function<void()>> jobs;
  for (std::size_t at = 0; at < cases.size(); ++at) {
    // outcomes already has its full size, so each job writes an element of its own without a lock.
    // The index is captured by value because the loop changes it; what is captured by reference
    // must outlive the jobs.
    jobs.push_back([&, at] {
      Scene scene(study.object, "prog", study.writing);
      Outcome& outcome = outcomes[at];
      outcome.result = scene.run_faulty(cases[at].plan);
      outcome.group_file = scene.group_file();
      outcome.listing = scene.listing();
    });
  }
  run_in_parallel(jobs);

  constexpr int kReportedFailures = 10;
  int failed = 0;
  std::size_t at = 0;
  // Checking waits until the jobs are done and follows case order. With 25 cases and the tenth
  // failure at index 11, the loop leaves at as 12, and 13 cases are reported as unchecked.
  for (; at < cases.size() && failed < kReportedFailures; ++at) {
    const std::string label = "VXPACK_FAULT=" + cases[at].plan + " on " + study.describe();
    if (!check_outcome(label, cases[at].expected, outcomes[at], study.reference, study.listing)) {
      ++failed;
    }
  }
  if (at < cases.size()) {
    ADD_FAILURE() << "the " << cases.size() - at << " cases after these were not checked";
  }
  std::cout << "[ faults   ] " << cases.size() << " " << what << " tried on " << study.describe()
            << "\n";
  ::testing::Test::RecordProperty("fault_points", static_cast<int>(cases.size()));
}

}  // namespace vxpack::faults
