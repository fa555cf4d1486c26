#include <span>

#include "runtime/arguments.h"
#include "runtime/console.h"
#include "runtime/file_system.h"
#include "runtime/process.h"
#include "vxpack/entry.h"
#ifdef _WIN32
#include "runtime/command_line_windows.h"
#endif

int main(int argc, char** argv) {
  using namespace vxpack;
  runtime::install_signal_handlers();
#ifdef _WIN32
  // Windows hands over one command line. The words are split from it
  // here, without the quoting rules the C runtime applies for argv.
  (void)argc;
  (void)argv;
  const char* const pieces[] = {runtime::command_line_arguments()};
  const runtime::Arguments arguments(pieces);
#else
  const runtime::Arguments arguments(
      std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
#endif
  runtime::Console& console = runtime::open_console();
  runtime::end_program(run_program(arguments, console, runtime::system_file_system()));
}
