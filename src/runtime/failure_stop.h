// The failure stop: the run-time error report on standard output, then the
// end of the program with the error code as its exit status.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "runtime/console.h"
#include "runtime/files.h"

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

// Writes the report and ends the program with `code` as its status. The
// console ends its unfinished line first.
[[noreturn]] void failure_stop(Console& console, int code, CheckPlace place);

// The failure check: a failure stop when `file` has an error code pending.
inline void failure_check(const File& file, Console& console, CheckPlace place) {
  if (file.pending_error() != kNoError) failure_stop(console, file.pending_error(), place);
}

}  // namespace vxpack::runtime
