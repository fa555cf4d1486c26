// The vxinfo program: its command line, then each file in turn.
#pragma once

#include <span>

#include "runtime/files/file_system.h"
#include "runtime/process/process.h"

namespace vxpack::vxinfo {

// Runs vxinfo over `words`, the command line after the program's name, and
// returns the exit status: the highest any file gave, 64 for a bad command
// line, 74 when the report could not be written. `closed` are the standard
// streams that were closed when the process started: a report for a closed
// standard output cannot be written, and "-" names no input.
int run_vxinfo(std::span<const char* const> words, runtime::FileSystem& file_system,
               runtime::ClosedStandardStreams closed = {});

}  // namespace vxpack::vxinfo
