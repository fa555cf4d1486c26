#pragma once

#include "runtime/arguments.h"
#include "runtime/console.h"
#include "runtime/file_system.h"

namespace vxpack {

// The program: clears the screen, then shows the usage screen when there is
// no argument, else runs the conversion. Returns the exit status.
int run_program(const runtime::Arguments& arguments, runtime::Console& console,
                runtime::FileSystem& file_system);

}  // namespace vxpack
