#pragma once

#include "runtime/console/console.h"
#include "runtime/files/file_system.h"
#include "runtime/text/arguments.h"

namespace vxpack {

// The program: clears the screen, then shows the usage screen when there is
// no argument, else runs the conversion. Returns the exit status.
int run_program(const runtime::Arguments& arguments, runtime::Console& console,
                runtime::FileSystem& file_system);

}  // namespace vxpack
