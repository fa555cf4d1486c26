#include <span>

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
  runtime::Console& console = runtime::open_console();
  runtime::end_program(run_program(arguments, console, runtime::system_file_system()));
}
