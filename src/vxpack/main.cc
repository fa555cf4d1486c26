/*
 * Starts the process, reads the command line, and ends either with a requested text or with a run
 * of the program on the console.
 */
#include <optional>
#include <string_view>

#include "runtime/console/console.h"
#include "runtime/files/file_system.h"
#include "runtime/process/command_line.h"
#include "runtime/process/process.h"
#include "runtime/text/arguments.h"
#include "vxpack/help.h"
#include "vxpack/program.h"

int main(int argc, char** argv) {
  using namespace vxpack;
  runtime::start_process();
  const runtime::Arguments arguments(runtime::command_line(argc, argv));
  // --help and --version go to standard output before any console is made.
  if (const std::optional<std::string_view> text = requested_text(arguments)) {
    // end_program must not return here, or a console would be opened after the text.
    runtime::end_program(write_requested_text(*text));
  }
  runtime::Console& console = runtime::open_console();
  runtime::end_program(run_program(arguments, console, runtime::system_file_system()));
}
