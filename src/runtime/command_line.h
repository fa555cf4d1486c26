// The command line after the program's name, as this platform hands it
// over, for Arguments to split into words.
#pragma once

#include <span>

namespace vxpack::runtime {

// The pieces of the command line after the program's name: on POSIX
// systems argv's words, on Windows the one string of the process's own
// command line (split by Arguments, without the C runtime's quoting
// rules). `argc` and `argv` are main's.
std::span<const char* const> command_line(int argc, char** argv);

}  // namespace vxpack::runtime
