/*
 * Starts the process, reads the arguments through the runtime, opens the console and ends the
 * program with the status that run_program returns.
 */
#include "runtime/arguments.h"
#include "runtime/command_line.h"
#include "runtime/console.h"
#include "runtime/file_system.h"
#include "runtime/process.h"
#include "vxpack/program.h"

int main(int argc, char** argv) {
  using namespace vxpack;
  runtime::start_process();
  const runtime::Arguments arguments(runtime::command_line(argc, argv));
  runtime::Console& console = runtime::open_console();
  runtime::end_program(run_program(arguments, console, runtime::system_file_system()));
}
