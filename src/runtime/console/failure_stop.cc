#include "runtime/console/failure_stop.h"

#include <cstdio>

#include "runtime/files/replacement_removal.h"
#include "runtime/process/process.h"

namespace vxpack::runtime {

RuntimeErrorReport format_runtime_error_report(int code, CheckPlace place) {
  RuntimeErrorReport report{};
  const int length = std::snprintf(
      report.text.data(), report.text.size(), "Runtime error %03d at %04X:%04X.\r\n", code & 0xFFFF,
      static_cast<unsigned>(place.site), static_cast<unsigned>(place.detail));
  report.length = length > 0 ? static_cast<std::size_t>(length) : 0;
  return report;
}

[[noreturn]] void failure_stop(Console& console, int code, CheckPlace place,
                               std::string_view reason) {
  // Once the report is out, the target is as it was, or the lines say why
  // not.
  const Undoing undoing = undo_replacement_now();
  console.end_open_line();
  write_standard_output(format_runtime_error_report(code, place).view());
  // The report is out and the code is the status: the reason line only
  // explains it.
  ignore_break_requests();
  console.write_text(reason);
  console.line_end();
  if (undoing != Undoing::complete) {
    console.write_text(undo_failure_notice());
    console.line_end();
  }
  end_program(status_after(undoing, code));
}

}  // namespace vxpack::runtime
