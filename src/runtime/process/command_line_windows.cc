#include "runtime/process/command_line_windows.h"

#include <windows.h>

#include "runtime/process/command_line.h"

namespace vxpack::runtime {

const char* after_program_name(const char* command_line) {
  bool quoted = false;
  const char* at = command_line;
  for (; *at != '\0'; ++at) {
    if (*at == '"') {
      quoted = !quoted;
    } else if (!quoted && (*at == ' ' || *at == '\t')) {
      break;
    }
  }
  return at;
}

std::span<const char* const> command_line(int, char**) {
  // Set once, and the process's command line stays where Windows keeps it.
  static const char* const pieces[] = {after_program_name(GetCommandLineA())};
  return pieces;
}

CommandShell command_shell() { return CommandShell::windows; }

}  // namespace vxpack::runtime
