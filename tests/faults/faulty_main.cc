// vxpack_faulty: vxpack itself, with the file system and the console
// wrapped by the fault injector. Built for the tests only; the fault plan
// comes from VXPACK_FAULT (see fault_injector.h).
#include <span>

#include "faults/fault_injector.h"
#include "faults/faulty_console.h"
#include "faults/faulty_file_system.h"
#include "runtime/arguments.h"
#include "runtime/console.h"
#include "runtime/file_system.h"
#include "runtime/process.h"
#include "vxpack/entry.h"

int main(int argc, char** argv) {
  using namespace vxpack;
  runtime::install_signal_handlers();
  const runtime::Arguments arguments(
      std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
  faults::FaultInjector injector = faults::FaultInjector::from_environment();
  faults::FaultyConsole console(runtime::open_console(), injector);
  faults::FaultyFileSystem file_system(runtime::system_file_system(), injector);
  runtime::end_program(run_program(arguments, console, file_system));
}
