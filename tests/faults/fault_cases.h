// Running a table of fault cases against one prepared input, in parallel,
// and checking each against what it is expected to give.
#pragma once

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

// The plan for entry `index` of the study's trace: "KIND:ORDINAL:ACTION".
std::string plan_for(const TraceEntry& entry, const std::string& action);

}  // namespace vxpack::faults
