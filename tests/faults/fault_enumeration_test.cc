// Every file-system call of a real run, made to fail in every way that
// applies to it, one at a time, and failing as a break request arrives:
// the run must end as the manual page says for that point, with the older
// group file kept byte for byte and no temporary file left.
#include <gtest/gtest.h>

#include <cerrno>

#include "faults/error_names.h"
#include "faults/fault_cases.h"

namespace vxpack::faults {
namespace {

struct Mode {
  const char* action;
  int error;  // for an error mode, else 0
  // A break request arrives just before the call fails.
  bool with_break = false;
};

constexpr Mode kErrorModes[] = {
    {"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EIO", EIO, true}};
constexpr Mode kTransferModes[] = {{"short", 0}, {"zero", 0}};

class FaultEnumeration : public ::testing::TestWithParam<StudyObject> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(study_input(GetParam().bytes, study_)) << "no clean run to start from";
  }
  Study study_;
};

TEST_P(FaultEnumeration, EveryCallOfEachKindFailingInEveryWay) {
  std::vector<FaultCase> cases;
  for (std::size_t at = 0; at < study_.trace.size(); ++at) {
    const TraceEntry& entry = study_.trace[at];
    if (entry.is_console()) continue;
    for (const Mode& mode : kErrorModes) {
      const Place& place = study_.places[at];
      if (mode.with_break) {
        cases.push_back({plan_for(entry, "sigint") + "," + plan_for(entry, mode.action),
                         expect_error_with_break(place, mode.error)});
      } else {
        cases.push_back({plan_for(entry, mode.action), expect_error(place, mode.error)});
      }
    }
    if (entry.kind != "read" && entry.kind != "write") continue;
    for (const Mode& mode : kTransferModes) {
      cases.push_back({plan_for(entry, mode.action),
                       expect_cut(study_.places[at], entry, mode.action == std::string("short"))});
    }
  }
  run_cases(study_, cases, "fault points (call kind, ordinal, mode)");
}

TEST_P(FaultEnumeration, EveryCallCountedOverallFailing) {
  // The same points reached by their place in the whole run, so that the
  // count of every call is what it should be whatever its kind.
  std::vector<FaultCase> cases;
  long overall = 0;
  for (std::size_t at = 0; at < study_.trace.size(); ++at) {
    if (study_.trace[at].is_console()) continue;
    cases.push_back(
        {"any:" + std::to_string(++overall) + ":EIO", expect_error(study_.places[at], EIO)});
  }
  // One past the last call: no fault happens, the run is done.
  cases.push_back({"any:" + std::to_string(overall + 1) + ":EIO", {.kind = Expected::done}});
  run_cases(study_, cases, "fault points (overall ordinal)");
}

// A single zero byte, exactly one block, three blocks with a short last
// one, and the largest object a four-byte name allows (32 blocks); as
// Intel HEX, a text shorter than its head, one of 7 blocks for an image of
// 3, one of 27 blocks for an image of 10.
INSTANTIATE_TEST_SUITE_P(Inputs, FaultEnumeration,
                         ::testing::Values(raw_object(1), raw_object(2048), raw_object(5000),
                                           raw_object(65517), intel_hex_object(1),
                                           intel_hex_object(5000), intel_hex_object(20000)),
                         [](const auto& info) { return info.param.label; });

// Every system error the manual page names, at a read, a write, the group
// file's flush and close, the rename and the directory's flush: the code in
// the report follows its table, and which kind of transfer was under way;
// at the object's open and the group file's create, the line after the
// message gives the error's words.
TEST(ErrorCodes, EachSystemErrorGivesItsCodeAtEachKindOfCall) {
  Study study;
  if (!study_input(object_of_size(5000), study)) return;

  struct Call {
    std::string_view kind;
    std::string_view file;
    ReportPlace report;
  };
  const Call kCalls[] = {
      {"open_for_reading", "object", {}},
      {"create_replacement", "group", {}},
      {"read", "object", {Site::block_read, 0}},
      {"write", "group", {Site::header}},
      {"flush", "group", {Site::group_file_commit}},
      {"close", "group", {Site::group_file_commit}},
      {"rename", "group", {Site::group_file_commit}},
      {"flush", "directory", {Site::group_file_commit}},
  };
  std::vector<FaultCase> cases;
  for (const auto& [kind, file, report] : kCalls) {
    const TraceEntry* entry = study.find(kind, report, file);
    ASSERT_NE(entry, nullptr) << kind << " " << file;
    const Place& place = study.places[static_cast<std::size_t>(entry - study.trace.data())];
    for (const ErrorName& error : kErrorNames) {
      cases.push_back(
          {plan_for(*entry, std::string(error.name)), expect_error(place, error.value)});
    }
  }
  run_cases(study, cases, "system errors");
}

}  // namespace
}  // namespace vxpack::faults
