// One file, start to end: read it once, report on it, and with --extract
// write out its shell programs. The file I/O goes through the runtime's
// services; the reading and the report are pure code.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/file_system.h"
#include "runtime/output_buffer.h"
#include "runtime/process.h"

namespace vxpack::vxinfo {

// Exit statuses; a run ends with the highest that any file gave.
inline constexpr int kExitSound = 0;
inline constexpr int kExitFaulty = 1;        // damaged, not TI-85, or a program skipped
inline constexpr int kExitUsage = 64;        // EX_USAGE
inline constexpr int kExitCannotRead = 66;   // EX_NOINPUT
inline constexpr int kExitCannotWrite = 73;  // EX_CANTCREAT
inline constexpr int kExitReportLost = 74;   // EX_IOERR: standard output failed
// An object written in place whose old content was put back, but not known
// to be on the disk; one whose old content could not be put back.
inline constexpr int kExitRestoredNotFlushed = runtime::kExitRestoredNotFlushed;
inline constexpr int kExitNotRestored = runtime::kExitNotRestored;

struct ExtractSettings {
  bool extract = false;
  bool force = false;
  // Empty for the current directory.
  std::string_view directory;
  // Standard input was closed when the process started: "-" cannot be read.
  bool input_closed = false;
};

// The file name that stands for standard input, and how the report names
// it.
inline constexpr std::string_view kStandardInputName = "-";
inline constexpr char kStandardInputShown[] = "(standard input)";

// Where a run's text goes: the report (standard output) and the error
// messages (standard error).
struct Streams {
  runtime::OutputBuffer& report;
  runtime::OutputBuffer& errors;
};

// Reads the file at `path` ("-": standard input) into `buffer` (room for
// the largest link file and one byte more, so that a larger file shows as
// such without being read whole), to its end as cat reads it, waiting for
// the writer of a pipe or FIFO; reports on it, extracts what `settings` ask
// for, and returns the file's exit status.
int inspect_file(const char* path, const ExtractSettings& settings,
                 runtime::FileSystem& file_system, Streams& streams,
                 std::span<std::uint8_t> buffer);

}  // namespace vxpack::vxinfo
