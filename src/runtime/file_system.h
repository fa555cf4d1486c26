// The file system's calls, behind one narrow seam: the program uses the
// system's, and tests put in a double that makes any call fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/path.h"

namespace vxpack::runtime {

using Handle = int;

// Which part of making a replacement a failure refused: the target itself,
// as a plain create of it would be refused (a read-only file, a directory),
// or the new file in the target's directory (no write permission there).
enum class ReplacementPart { target, directory };

// Every call returns 0 on success or the system's error number (errno).
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading only; a directory is refused.
  virtual int open_for_reading(const char* path, Handle& handle) = 0;

  // Makes a new, empty file beside `target` that is to replace it: created
  // exclusively under an unpredictable name, with the permissions a plain
  // create of `target` would give. Refused where a plain create of `target`
  // would be (a read-only file, a directory). Its name goes to `temporary`.
  // On a failure, `refused` says which part it concerned.
  virtual int create_replacement(const char* target, Path& temporary, Handle& handle,
                                 ReplacementPart& refused) = 0;

  // Reads up to `into.size()` bytes; `count` is 0 at the end of the file.
  virtual int read(Handle handle, std::span<std::uint8_t> into, std::size_t& count) = 0;
  // Writes up to `from.size()` bytes; `count` may come short.
  virtual int write(Handle handle, std::span<const std::uint8_t> from, std::size_t& count) = 0;
  virtual int seek(Handle handle, std::uint64_t offset) = 0;
  virtual int size(Handle handle, std::uint64_t& size) = 0;
  virtual int close(Handle handle) = 0;
  // Puts `from` in the place of `to`, atomically.
  virtual int rename(const char* from, const char* to) = 0;
  // Gives `from` the name `to` only where no file of that name exists
  // (EEXIST otherwise), atomically: an existing file is never touched.
  virtual int rename_without_replacing(const char* from, const char* to) = 0;
};

// The system's file calls.
FileSystem& system_file_system();

}  // namespace vxpack::runtime
