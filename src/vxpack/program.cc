/*
 * Clears the console, then lets the argument count alone choose between the usage screen, which
 * counts as success, and a conversion, whose status is passed on unchanged.
 */
#include "vxpack/program.h"

#include "convert/convert.h"
#include "runtime/process/process.h"
#include "vxpack/usage.h"

namespace vxpack {

int run_program(const runtime::Arguments& arguments, runtime::Console& console,
                runtime::FileSystem& file_system) {
  console.clear();
  if (arguments.count() == 0) {
    show_usage(console);
    return runtime::kExitSuccess;
  }
  return convert::run_conversion(arguments, console, file_system);
}

}  // namespace vxpack
