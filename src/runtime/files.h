// Byte-stream files with a pending error code: a failed call leaves its code
// pending, the result code takes it, and the failure check stops on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/error_codes.h"
#include "runtime/file_system.h"

namespace vxpack::runtime {

// What committing a replacement does to a file that has the target's name.
enum class ExistingFile { replace, keep };

class File {
 public:
  explicit File(FileSystem& file_system) : file_system_(file_system) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading only and takes its size.
  void open_for_reading(const char* path);

  // Makes the file that is to replace `target` when committed: until then
  // `target` stays as it was, and however the program ends before, the new
  // file is removed. Where it fails, refused_part() says what refused it.
  void create_replacement(const char* target);

  // Reads up to `into.size()` bytes and returns how many came (0 at the
  // end). A short read is no error.
  std::size_t read_some(std::span<std::uint8_t> into);
  // Writes all of `from`; where fewer bytes go out, error 101.
  void write_all(std::span<const std::uint8_t> from);
  void seek(std::uint64_t offset);
  // The size taken when the file was opened.
  std::uint64_t size() const { return size_; }
  void close();
  // Puts the replacement, closed before, in the place of its target. Where
  // an existing target is to be kept, a target that exists is an error
  // (EEXIST) and stays as it was.
  void commit_replacement(ExistingFile existing = ExistingFile::replace);
  // Closes the replacement if it is open and removes it at once, leaving its
  // target as it was: for a program that goes on after a failure.
  void discard_replacement();

  // The pending error code (0 for none), without clearing it.
  int pending_error() const { return pending_error_; }
  // The result code: returns the pending error code and clears it.
  int take_result_code();
  // The system's error number (errno) behind the pending error code, 0 when
  // the code has none (a short write), for a message that says why.
  int pending_system_error() const { return pending_system_error_; }
  // After a failed create_replacement: whether the target or its directory
  // refused it.
  ReplacementPart refused_part() const { return refused_part_; }

 private:
  bool usable();
  void fail(int system_error, Transfer transfer);
  // Leaves `code` pending unless one is already: the first failure is the
  // one reported.
  void keep_first(int code);

  FileSystem& file_system_;
  Handle handle_ = -1;
  int pending_error_ = 0;
  int pending_system_error_ = 0;
  ReplacementPart refused_part_ = ReplacementPart::target;
  std::uint64_t size_ = 0;
  Path target_;
  Path temporary_;
  // Whether the replacement is registered for removal: made, and neither
  // committed nor discarded yet.
  bool replacement_registered_ = false;
};

}  // namespace vxpack::runtime
