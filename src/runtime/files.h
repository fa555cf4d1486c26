// Byte-stream files with a pending error code: a failed call leaves its code
// pending, the result code takes it, and the failure check stops on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/error_codes.h"
#include "runtime/file_system.h"

namespace vxpack::runtime {

class File {
 public:
  explicit File(FileSystem& file_system) : file_system_(file_system) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading only and takes its size.
  void open_for_reading(const char* path);

  // Makes the file that is to replace `target` when committed: until then
  // `target` stays as it was, and however the program ends before, the new
  // file is removed.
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
  // Puts the replacement, closed before, in the place of its target.
  void commit_replacement();

  // The pending error code (0 for none), without clearing it.
  int pending_error() const { return pending_error_; }
  // The result code: returns the pending error code and clears it.
  int take_result_code();

 private:
  bool usable();
  void fail(int system_error, Transfer transfer);
  // Leaves `code` pending unless one is already: the first failure is the
  // one reported.
  void keep_first(int code);

  FileSystem& file_system_;
  Handle handle_ = -1;
  int pending_error_ = 0;
  std::uint64_t size_ = 0;
  Path target_;
  Path temporary_;
};

}  // namespace vxpack::runtime
