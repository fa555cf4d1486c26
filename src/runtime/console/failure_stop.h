// The failure stop: the run-time error report on standard output, a line
// on the console that says why, then the end of the program with the error
// code as its exit status.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "runtime/console/console.h"

namespace vxpack::runtime {

// Where a check was made: `site` names the check, `detail` says which of its
// calls failed (such as a block's number). Both are shown in the report.
struct CheckPlace {
  std::uint16_t site;
  std::uint16_t detail;
};

// "Runtime error 101 at 0005:0002.\r\n": the code as three digits, the
// place as two four-digit upper-case hexadecimal numbers.
struct RuntimeErrorReport {
  std::array<char, 40> text;
  std::size_t length;
  std::string_view view() const { return {text.data(), length}; }
};
RuntimeErrorReport format_runtime_error_report(int code, CheckPlace place);

// Undoes the replacement not yet committed (replacement_removal.h), then
// writes the report, then `reason` as a console line, and ends the program
// with `code` as its status. Where the old content of a file written in
// place could not be put back whole and flushed, a second line says what
// became of it, and the status is status_after()'s. The console ends its unfinished line
// first. From the report on, a break request no longer changes the ending.
[[noreturn]] void failure_stop(Console& console, int code, CheckPlace place,
                               std::string_view reason);

}  // namespace vxpack::runtime
