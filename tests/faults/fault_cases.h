// Running a table of fault cases against one prepared input, in parallel,
// and checking each against what it is expected to give.
#pragma once

#include <sys/types.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "faults/fault_support.h"

namespace vxpack::faults {

// One input, studied once: its clean run's group file and trace.
struct Study {
  std::string object;
  testing::RunInput input;  // what a run reads of the object, and packs
  testing::Writing writing = testing::Writing::replacing;
  std::string reference;  // the group file a clean run of the product writes
  std::vector<TraceEntry> trace;
  std::vector<Place> places;
  std::vector<std::string> listing;  // the scene's own files

  // The first entry of the trace that is the call `call` at `report` (for
  // the open, the size and the create: any report), on `file` when given,
  // or nullptr.
  const TraceEntry* find(std::string_view call, ReportPlace report = {},
                         std::string_view file = {}) const;
  // "N bytes", or what an Intel HEX text gives, for the log.
  std::string describe() const;
  // The plan for that call: "KIND:ORDINAL:ACTION". Fails the current test
  // when the clean run made no such call.
  std::string plan_at(std::string_view call, ReportPlace report, const std::string& action) const;
};

// Studies `object`; false when the study cannot be used, and then the
// current test has failed, saying why: a clean run that fails, a group file
// that is not as long as the input makes it, a faulty binary that writes
// other bytes than the product, or a clean run whose calls do not follow
// the run's contract.
bool study_input(const std::string& object, Study& study,
                 testing::Writing writing = testing::Writing::replacing);
// Fails the current test for a trace that does not follow the run's
// contract, saying where it left it.
void fail_off_the_contract(const std::string& problem);

struct FaultCase {
  std::string plan;
  Expected expected;
};

// An object the fault tests study: raw, or an Intel HEX text of a raw
// object, whose image is then what the run packs.
struct StudyObject {
  std::string label;  // for the test's name
  std::string bytes;
};
void PrintTo(const StudyObject& object, std::ostream* out);
// A raw object of `size` bytes: "Object5000Bytes".
StudyObject raw_object(std::size_t size);
// An Intel HEX text of the raw object of `image_size` bytes:
// "IntelHex5000Bytes".
StudyObject intel_hex_object(std::size_t image_size);

// Runs every case in a scene of its own and checks it. Prints and records
// how many fault points were tried; stops reporting after a few failed
// cases so that one fault does not bury the log.
void run_cases(const Study& study, const std::vector<FaultCase>& cases, const std::string& what);

// What an error returned by the call at `place` gives.
Expected expect_error(const Place& place, int error);
// What a read or write at `place` that moves half the bytes asked for
// (`shortened`), or none, gives.
Expected expect_cut(const Place& place, const TraceEntry& entry, bool shortened);

// What an error returned by the call at `place` gives when a break request
// arrives just before the call: the failure check that follows the call
// stops the run before any console operation acts on the break, and from
// the report on the break changes nothing. Where the run writes before it
// reports (the message of an open or create failure, "Files opened" before
// the head's failed read is reported), or the failure changes nothing, the
// break is acted on.
Expected expect_error_with_break(const Place& place, int error);

// What a break request that arrives just before the entry at `place` gives.
Expected expect_break(const Place& place);
// Whether the entry at a place of `step` comes once the new group file is
// committed.
bool comes_after_commit(Step step);

// What an end signal that arrives just before the entry at `place` gives:
// from the commit on the end signals are held and the run ends as a
// success; before it, the run ends by the signal with nothing changed.
Expected expect_end_signal(const Place& place, int signal);

// Waits until a run paused by a "pause" fault names its process.
std::optional<pid_t> wait_until_paused(const Scene& scene);

// The plan that makes `action` happen at `entry`: "KIND:ORDINAL:ACTION".
std::string plan_for(const TraceEntry& entry, const std::string& action);

}  // namespace vxpack::faults
