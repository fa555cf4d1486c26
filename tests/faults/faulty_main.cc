// vxpack_faulty: vxpack itself, with the file system and the console
// wrapped by the fault injector. Built for the tests only; the fault plan
// comes from VXPACK_FAULT (see fault_injector.h).
#include "faults/fault_injector.h"
#include "faults/faulty_console.h"
#include "faults/faulty_file_system.h"
#include "runtime/arguments.h"
#include "runtime/command_line.h"
#include "runtime/console.h"
#include "runtime/file_system.h"
#include "runtime/process.h"
#include "vxpack/program.h"

int main(int argc, char** argv) {
  using namespace vxpack;
  // Started first, as the product is: the trace the injector opens must not
  // take the place of a closed standard stream.
  runtime::start_process();
  const runtime::Arguments arguments(runtime::command_line(argc, argv));
  faults::FaultInjector injector = faults::FaultInjector::from_environment();
  faults::FaultyConsole console(runtime::open_console(), injector);
  faults::FaultyFileSystem file_system(runtime::system_file_system(), injector);
  runtime::end_program(run_program(arguments, console, file_system));
}
