// The vxinfo program: its command line, then each file in turn.
#pragma once

#include <span>

#include "runtime/file_system.h"

namespace vxpack::vxinfo {

// Runs vxinfo over `words`, the command line after the program's name, and
// returns the exit status: the highest any file gave, 64 for a bad command
// line, 74 when the report could not be written.
int run_vxinfo(std::span<const char* const> words, runtime::FileSystem& file_system);

}  // namespace vxpack::vxinfo
