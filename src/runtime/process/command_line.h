// The command line after the program's name, as this platform hands it
// over, for Arguments to split into words; and the shells in which this
// platform's users type their commands.
#pragma once

#include <span>

namespace vxpack::runtime {

// The pieces of the command line after the program's name: on POSIX
// systems argv's words, on Windows the one string of the process's own
// command line (split by Arguments, without the C runtime's quoting
// rules). `argc` and `argv` are main's.
std::span<const char* const> command_line(int argc, char** argv);

// The shells a command shown to the user is written for: a POSIX shell
// (sh, bash, dash, zsh), or both of Windows' own, cmd.exe and PowerShell.
enum class CommandShell { posix, windows };

// This platform's.
CommandShell command_shell();

}  // namespace vxpack::runtime
