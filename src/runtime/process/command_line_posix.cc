/*
 * Views main's own argv past the program's name, copying nothing.
 */
#include <cstddef>

#include "runtime/process/command_line.h"

namespace vxpack::runtime {

std::span<const char* const> command_line(int argc, char** argv) {
  // With argc 0, the length argc - 1 would wrap to a huge size.
  if (argc < 1) return {};
  return {argv + 1, static_cast<std::size_t>(argc - 1)};
}

CommandShell command_shell() { return CommandShell::posix; }

}  // namespace vxpack::runtime
