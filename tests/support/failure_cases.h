// The ways a conversion run fails, each with what it must show and leave:
// one table that every harness runs (plain runs, the terminal, the fault
// injector, the allocation counter, Windows), so that a new case is added
// here once. Every case leaves the directory exactly as it was: an existing
// group file byte for byte, no new file, no temporary file left behind.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_contract.h"

namespace vxpack::testing {

// Whether a group file may stand before the run.
enum class Prior {
  either,
  must_exist,    // the case is about that file
  cannot_exist,  // its directory cannot hold one, or the case is that there is none
  arranged,      // the case puts something else in its place
};

struct FailureCase {
  std::string label;
  std::string base_name = "prog";
  // Makes the inputs in the run's directory, after any older group file is
  // in place.
  std::function<void(const std::filesystem::path& directory)> arrange;
  Prior prior = Prior::either;
  // Needs what only a POSIX system gives: symbolic links, permission bits
  // that bind, a file-size limit.
  bool posix_only = false;
  // Runs as a user without privileges, where there are privileges to drop.
  bool unprivileged = false;
  // A path, relative to the directory, that belongs to that user.
  std::string owned_by_runner = "";
  // How the run would write its group file: as a new file, or, where the
  // group file may be written but not replaced, in place.
  Writing writing = Writing::replacing;
  // RLIMIT_FSIZE in bytes, or -1 for none.
  long long file_size_limit = -1;
  int exit_status;
  // The console text as a console without a terminal writes it, line for
  // line and exactly, up to the failure's message.
  std::vector<std::string> console;
  // The failure stop's report, for a case that ends in one; its code is the
  // exit status.
  std::optional<ReportPlace> report = std::nullopt;
  // The console line after the message or the report that names the file
  // and says why; empty for a refusal, which says it all.
  std::string reason = "";
  // The run ends before any file-system call: no path can hold the name.
  bool before_any_file_system_call = false;
  // A refusal made before the group file is created, from what the open
  // and the object's reading found.
  bool before_the_create = false;
};
std::ostream& operator<<(std::ostream& out, const FailureCase& failure);

const std::vector<FailureCase>& failure_cases();

// The bytes of the group file that stands before a run over an existing
// one: bytes that no run produces.
const std::string& older_group_file();

// What the case writes on standard output: its report, or nothing.
std::string expected_standard_output(const FailureCase& failure);
// Every console line of the case, the reason line last.
std::vector<std::string> expected_console(const FailureCase& failure);
// What a terminal of `columns` columns that shows both the console and
// standard output holds, row by row from row 1: the console's lines, then
// the report, then the reason line, each line longer than a row going on
// at the start of the next.
std::vector<std::string> expected_screen(const FailureCase& failure, std::size_t columns);

// One run of a case: without a group file, or over an existing one, as the
// case allows.
struct FailureRun {
  FailureCase failure;
  bool over_existing_group_file;
  std::string label() const;
};
std::ostream& operator<<(std::ostream& out, const FailureRun& run);
std::vector<FailureRun> failure_runs();
// The one run of each case that a harness makes when it makes only one: over
// an existing group file where the case allows one.
std::vector<FailureRun> one_run_of_each_case();

// Puts the older group file in place for `run` (when it stands over one) and
// arranges the case's inputs in `directory`.
void arrange_failure_run(const FailureRun& run, const std::filesystem::path& directory);

}  // namespace vxpack::testing
