// vxpack_faulty: vxpack itself, with the file system and the console
// wrapped by the fault injector. Built for the tests only; the fault plan
// comes from VXPACK_FAULT (see fault_injector.h).
#include <optional>
#include <string_view>

#include "faults/fault_injector.h"
#include "faults/faulty_console.h"
#include "faults/faulty_file_system.h"
#include "runtime/console/console.h"
#include "runtime/files/file_system.h"
#include "runtime/process/command_line.h"
#include "runtime/process/process.h"
#include "runtime/text/arguments.h"
#include "vxpack/help.h"
#include "vxpack/program.h"

int main(int argc, char** argv) {
  using namespace vxpack;
  // Started first, as the product is: the trace the injector opens must not
  // take the place of a closed standard stream.
  runtime::start_process();
  const runtime::Arguments arguments(runtime::command_line(argc, argv));
  // --help and --version go to standard output before any console is made.
  if (const std::optional<std::string_view> text = requested_text(arguments)) {
    runtime::end_program(write_requested_text(*text));
  }
  faults::FaultInjector injector = faults::FaultInjector::from_environment();
  faults::FaultyConsole console(runtime::open_console(), injector);
  faults::FaultyFileSystem file_system(runtime::system_file_system(), injector);
  runtime::end_program(run_program(arguments, console, file_system));
}
