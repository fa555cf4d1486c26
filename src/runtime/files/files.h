// runtime/files: the file system seam, File, a file's safe replacement and its undo.
//
// Byte-stream files with a pending error code: a failed call leaves its code
// pending, the result code takes it, and the failure check stops on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/files/file_system.h"
#include "runtime/files/replacement_removal.h"
#include "runtime/process/error_codes.h"

namespace vxpack::runtime {

class File {
 public:
  explicit File(FileSystem& file_system) : file_system_(file_system) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading only and takes its size.
  void open_for_reading(const char* path);
  // The same, for a file read to its end as cat reads it (a FIFO, a pipe).
  void open_stream_for_reading(const char* path);
  // Standard input, to read to its end.
  void open_standard_input();

  // Makes the file that is to take the place of `target` when committed
  // (FileSystem::create_replacement says how). Until then `target` stays as
  // it was: however the program ends before, a new file is removed, and a
  // target written in place gets its old content back.
  // `source`, where given, is a file read to make the replacement: a target
  // that is that same file is refused rather than written in place.
  void create_replacement(const char* target, ExistingFile existing = ExistingFile::replace,
                          const File* source = nullptr);

  // Reads up to `into.size()` bytes and returns how many came (0 at the
  // end). A short read is no error.
  std::size_t read_some(std::span<std::uint8_t> into);
  // Writes all of `from`; where fewer bytes go out, error 101.
  void write_all(std::span<const std::uint8_t> from);
  void seek(std::uint64_t offset);
  // The size taken when the file was opened.
  std::uint64_t size() const { return size_; }
  // Closes the file. A replacement is first cut to what was written, when
  // written in place, and flushed to the disk; a failure of either is the
  // close's.
  void close();
  // Puts the replacement, closed before, in the place of its target, and
  // flushes its directory. Where an existing target is to be kept, a target
  // that exists is an error (EEXIST) and stays as it was. The new file is
  // committed once renamed: a failure of the flush after it leaves it there.
  void commit_replacement();
  // Closes the replacement if it is open and removes or restores it at
  // once, leaving its target as it was, or saying what became of its old
  // content where it could not be put back (replacement_removal.h): for a
  // program that goes on after a failure.
  Undoing discard_replacement();

  // The pending error code (0 for none), without clearing it.
  int pending_error() const { return pending_error_; }
  // The result code: returns the pending error code and clears it.
  int take_result_code();
  // The system's error number (errno) behind the pending error code, 0 when
  // the code has none (a short write), for a message that says why.
  int pending_system_error() const { return pending_system_error_; }
  // For a create_replacement that failed: whether the target or its
  // directory refused.
  CreateSubject create_refused_on() const { return replacement_.refused_on; }
  // Whether commit_replacement put the new file in place (or, written in
  // place, kept it), so that a failure pending after it is the directory's
  // flush alone.
  bool replacement_committed() const { return replacement_committed_; }

 private:
  bool usable();
  // Takes the handle of a file just opened, or the failure to open it.
  void take_opened(int error, Handle handle);
  void fail(int system_error, Transfer transfer);
  // Leaves `code` pending unless one is already: the first failure is the
  // one reported.
  void keep_first(int code);
  // Reads the old content of a target written in place into kept storage
  // and registers its restoring; the system's error, or 0.
  int keep_old_content();
  void release_directory();

  FileSystem& file_system_;
  Handle handle_ = -1;
  int pending_error_ = 0;
  int pending_system_error_ = 0;
  std::uint64_t size_ = 0;
  // Where writes go next, and the furthest they reached.
  std::uint64_t position_ = 0;
  std::uint64_t written_end_ = 0;
  Path target_;
  ExistingFile existing_ = ExistingFile::replace;
  Replacement replacement_;
  // Whether the replacement is registered to be undone: made, and neither
  // committed nor discarded yet.
  bool replacement_registered_ = false;
  bool replacement_committed_ = false;
};

}  // namespace vxpack::runtime
