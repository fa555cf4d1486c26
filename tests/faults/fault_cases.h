// Running a table of fault cases against one prepared input, in parallel,
// and checking each against what it is expected to give.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "faults/fault_support.h"

namespace vxpack::faults {

// One input, studied once: its clean run's group file and trace.
struct Study {
  std::string object;
  std::string reference;  // the group file a clean run of the product writes
  std::vector<TraceEntry> trace;
  std::vector<Place> places;
  std::vector<std::string> listing;  // the scene's own files
};

// Fails the current test (and returns false) when the input cannot be
// studied: the product or the faulty binary fails a clean run, or they
// write different files.
bool study_input(const std::string& object, Study& study);

struct FaultCase {
  std::string plan;
  Expected expected;
};

// Runs every case in a scene of its own and checks it. Prints and records
// how many fault points were tried; stops reporting after a few failed
// cases so that one fault does not bury the log.
void run_cases(const Study& study, const std::vector<FaultCase>& cases, const std::string& what);

// What an error returned by the call at `place` gives.
Expected expect_error(const Place& place, int error);
// What a read or write at `place` that moves half the bytes asked for
// (`shortened`), or none, gives.
Expected expect_cut(const Place& place, const TraceEntry& entry, bool shortened);

// What a break request that arrives just before `entry` gives.
Expected expect_break(const TraceEntry& entry, const Place& place);

// Waits until a run paused by a "pause" fault names its process.
std::optional<pid_t> wait_until_paused(const Scene& scene);

// The plan for entry `index` of the study's trace: "KIND:ORDINAL:ACTION".
std::string plan_for(const TraceEntry& entry, const std::string& action);

}  // namespace vxpack::faults
