// Running vxpack_faulty on prepared inputs, reading its trace, and what each
// fault point of a run is expected to give.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/console_text.h"
#include "support/failure_cases.h"
#include "support/objects.h"
#include "support/subprocess.h"

namespace vxpack::faults {

using testing::object_of_size;
using testing::older_group_file;
using testing::RunResult;

const char* faulty_binary();

// One line of the trace vxpack_faulty writes: a file-system call or a
// console operation, in the order they were made.
struct TraceEntry {
  std::string kind;    // "read", "write", ..., or "console"
  long ordinal = 0;    // among the calls of its kind, from 1
  std::string detail;  // the file's role, or the console operation
  std::size_t bytes = 0;
  bool is_console() const { return kind == "console"; }
};
std::vector<TraceEntry> read_trace(const std::filesystem::path& path);

// A fresh directory for one run. `work` holds NAME.obj and an older
// NAME.85g and is where the binary runs; the trace and ready files lie
// outside it, so that its listing shows only what the run left. For a run
// that writes in place, `work` is not the runner's to write while NAME.85g
// is, and the binary runs as a user without privileges.
class Scene {
 public:
  static constexpr std::string_view kUsualName = "prog";
  explicit Scene(const std::string& object_bytes, const std::string& name = std::string(kUsualName),
                 testing::Writing writing = testing::Writing::replacing);
  // `work` as a run of the table of failure cases finds it.
  explicit Scene(const testing::FailureRun& failure_run);

  const std::filesystem::path& work() const { return work_; }
  std::filesystem::path group_path() const { return work_ / (name_ + ".85g"); }
  std::filesystem::path trace_path() const { return root_ / "trace"; }
  std::filesystem::path ready_path() const { return root_ / "ready"; }
  const std::string& name() const { return name_; }

  // The environment entries that give vxpack_faulty `plan` (may be empty)
  // and the trace and ready files of this scene.
  std::vector<std::string> fault_environment(const std::string& plan) const;
  // Runs vxpack_faulty on NAME with `plan` and the trace on.
  RunResult run_faulty(const std::string& plan, std::vector<std::string> more_arguments = {},
                       testing::RunOptions options = {}) const;
  // Runs the product binary on NAME.
  RunResult run_product(testing::RunOptions options = {}) const;

  // The group file's bytes, or nullopt when there is none.
  std::optional<std::string> group_file() const;
  std::vector<std::string> listing() const { return testing::list_directory(work_); }
  // The listing when only the two files of the scene stand in `work`.
  std::vector<std::string> expected_listing() const;

 private:
  // How `binary` runs in this scene: as it is, or without privileges.
  RunResult run_in_scene(const char* binary, const std::vector<std::string>& arguments,
                         testing::RunOptions options) const;

  testing::TempDir root_dir_;
  std::filesystem::path root_;
  std::filesystem::path work_;
  std::string name_;
  testing::Writing writing_ = testing::Writing::replacing;
};

using testing::ReportPlace;
using testing::Site;
using testing::Transfer;

// Where an entry of a run's trace stands in the run, and what answers its
// failure.
enum class Step {
  opening,        // opening the object file and taking its size
  creating,       // creating the replacement group file
  checked,        // a call whose failure check reports `report`
  committing,     // the rename that puts the group file in place
  settling,       // a checked call after the commit: the new file stays
  releasing,      // an unchecked call after the commit
  before_commit,  // a console operation before the commit
  after_commit,   // a console operation after it
};

struct Place {
  Step step = Step::before_commit;
  ReportPlace report;  // for a checked, committing or settling call
  Transfer transfer = Transfer::other;
  std::string_view call;  // the file-system call's kind, empty for the console
};

// The place of every entry of `trace`, a trace of a run on `input` that
// succeeded or stopped short, read against the run's calls in order
// (testing::run_calls_of(writing, input)). Nullopt, with `problem` set,
// when the trace does not follow them. `made_every_call`, when given, says
// whether the trace went through all of them; if not, `problem` says what
// came next.
std::optional<std::vector<Place>> places_of(const std::vector<TraceEntry>& trace,
                                            const testing::RunInput& input, std::string& problem,
                                            bool* made_every_call = nullptr,
                                            testing::Writing writing = testing::Writing::replacing);

// The error code that a system error gives during `transfer`.
int expected_code(int system_error, Transfer transfer);

// How a run is expected to end.
struct Expected {
  enum Kind { done, cannot_open, cannot_create, failure_stop, break_stop, killed } kind = done;
  int code = 0;
  ReportPlace place;  // for a failure stop
  // For `killed`: the signal. A run it ends never has its new file in place.
  int signal = 0;
  // For `failure_stop`: whether the new group file was already in place
  // (a failed flush of its directory after the rename).
  bool committed = false;
  // For an open or create failure: the system error the line after the
  // message gives, and whether the directory refused the new file (else
  // the file itself refused).
  int system_error = 0;
  bool directory_refused = false;
};

// Whether a run that ends as `expected` leaves the new group file in place.
bool leaves_new_file(const Expected& expected);

// "Runtime error NNN at SSSS:DDDD.\r\n" for a failure stop.
std::string report_for(const Expected& expected);

// The console line after the message of an open or create failure, or
// after a failure stop's report, for a run on `base_name`: the program's
// own line for that failure (its words are checked by the unit tests).
std::string reason_for(const Expected& expected, const std::string& base_name);

// What one run left: its result and the state of its directory.
struct Outcome {
  RunResult result;
  std::optional<std::string> group_file;
  std::vector<std::string> listing;
};

// "Done." and the notes after it of a run that writes `reference`, the
// group file of a clean run: the title's, where its object's is no text.
std::vector<std::string> done_and_notes(const std::string& reference);

// Checks `outcome` against `expected` with gtest expectations, for a run
// on the scene's usual name, prog; `reference` is the group file a clean
// run writes, `scene_listing` the listing with the two scene files only.
// Returns whether all held.
bool check_outcome(const std::string& label, const Expected& expected, const Outcome& outcome,
                   const std::string& reference, const std::vector<std::string>& scene_listing);

// Runs `jobs` on a few threads, each job its own child process.
void run_in_parallel(const std::vector<std::function<void()>>& jobs);

}  // namespace vxpack::faults
