// The command line on Windows: one string, program name included, that the
// program splits itself (runtime::Arguments), without the C runtime's
// quoting rules. Beside command_line.h, for its tests.
#pragma once

namespace vxpack::runtime {

// What follows the program's name in `command_line`. The name ends at the
// first blank or tab outside double quotes, where each quote opens or
// closes a quoted stretch (so `"C:\Program Files\vxpack.exe" demo` gives
// " demo").
const char* after_program_name(const char* command_line);

}  // namespace vxpack::runtime
