/*
 * Finds the arguments in the process's raw command line by skipping the program's name, without
 * splitting them.
 */
#include "runtime/command_line_windows.h"

#include <windows.h>

namespace vxpack::runtime {

const char* after_program_name(const char* command_line) {
  bool quoted = false;
  const char* at = command_line;
  for (; *at != '\0'; ++at) {
    if (*at == '"') {
      // Blanks inside quotes belong to the name: "a b" x stops after the closing quote.
      quoted = !quoted;
    } else if (!quoted && (*at == ' ' || *at == '\t')) {
      break;
    }
  }
  return at;
}

const char* command_line_arguments() { return after_program_name(GetCommandLineA()); }

}  // namespace vxpack::runtime
