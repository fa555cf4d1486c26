// One file, start to end: read it once, report on it, and with --extract
// write out its shell programs. The file I/O goes through the runtime's
// services; the reading and the report are pure code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "groupfile/link_file_reader.h"
#include "runtime/console/output_buffer.h"
#include "runtime/files/file_system.h"
#include "runtime/process/process.h"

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

// The most objects of one name a run writes: NAME.obj, then NAME-2.obj to
// NAME-99.obj.
inline constexpr unsigned kMostCopies = 99;

// What a run has extracted so far: no later program of the run writes over
// an object it wrote, whatever their names (two variables of one name, or
// names that a file system that ignores letter case takes for one), told
// by what the file system says of each, not by its rules of names.
class RunRecord {
 public:
  // The most objects a run keeps apart: more than a link file holds
  // programs (4095 of the smallest).
  static constexpr std::size_t kCapacity = 4096;

  bool full() const { return count_ == kCapacity; }
  void add(const runtime::FileIdentity& written) {
    if (count_ < kCapacity) written_[count_++] = written;
  }
  // Whether the file so identified is one the run wrote.
  bool wrote(const runtime::FileIdentity& file) const;

  // Whether --directory has been made, or found there, by now.
  bool directory_ready = false;

 private:
  std::array<runtime::FileIdentity, kCapacity> written_{};
  std::size_t count_ = 0;
};

// Whether --extract writes the program of `entry`, a shell program of the
// file read as `reading` that is not cut short, with --force or without: a
// name that may be a file name, and without --force, no damage to it and
// no bytes after the file checksum (not padding). Pure code.
bool extracts(const groupfile::LinkFileReading& reading, const groupfile::VariableEntry& entry,
              bool force);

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
// groupfile::kReadLength bytes: the largest link file with its padding and
// one byte more, so that a larger file shows as such without being read
// whole), to its end as cat reads it, waiting for
// the writer of a pipe or FIFO; reports on it, extracts what `settings` ask
// for, and returns the file's exit status.
int inspect_file(const char* path, const ExtractSettings& settings,
                 runtime::FileSystem& file_system, Streams& streams, std::span<std::uint8_t> buffer,
                 RunRecord& record);

}  // namespace vxpack::vxinfo
