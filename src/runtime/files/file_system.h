// The file system's calls, behind one narrow seam: the program uses the
// system's, and tests put in a double that makes any call fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/text/path.h"

namespace vxpack::runtime {

using Handle = int;

// What committing a replacement does to a file that has the target's name.
enum class ExistingFile { replace, keep };

// What a refused create was about: the target's own name, or the directory
// the new file was to be made in.
enum class CreateSubject { target, directory };

// A file being written to take the place of its target. The target's
// directory is held from before anything is made, and every later step goes
// through it, so that a directory moved or swapped meanwhile never gets a
// file it was not given.
struct Replacement {
  Handle directory = -1;
  // A new file beside the target, or, where the target may be written but
  // not replaced, the target itself, open for reading and writing.
  Handle file = -1;
  // The new file's path; written in place, the path the target's old
  // content is saved under, beside it, should it not go back after a
  // failure.
  Path temporary;
  bool in_place = false;
  // Given by the caller: a file it reads to make the replacement (the
  // object file), or -1. A target that is that same file, through a link or
  // another name, is never written in place over what is being read: it is
  // refused with kTargetIsTheSource.
  Handle source = -1;
  // For a create that failed: what it was refused on.
  CreateSubject refused_on = CreateSubject::target;
};

// What tells a file from every other, as the file system says it: its
// device and number, and, for file systems that number a file anew for
// each spelling of its name (FUSE ones that are case-insensitive), its
// size and the time of its last change.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in nanoseconds

  // Whether the two are the same file. Two files of one size changed in the
  // same instant may be taken for one: the caller uses this only to keep
  // from writing over a file, which such a mistake never does.
  bool same_file(const FileIdentity& other) const {
    return device == other.device &&
           (number == other.number || (size == other.size && modified == other.modified));
  }
};

// Every call returns 0 on success or the system's error number (errno).
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading only; a directory is refused.
  virtual int open_for_reading(const char* path, Handle& handle) = 0;
  // The same, for a file read to its end as cat reads it: a FIFO waits for
  // a writer, and every read waits for bytes until the writer ends.
  virtual int open_stream_for_reading(const char* path, Handle& handle) = 0;
  // Standard input, as a handle of its own to read to its end and close.
  virtual int open_standard_input(Handle& handle) = 0;

  // Holds the directory of `target`, then decides from the status of the
  // directory and of what stands at the name `target`, taken through the
  // directory held and opening neither for reading or writing, how the
  // file that is to take its place is made; every fact about the target
  // (its type, owner, mode, access, ACL) is the very file's it is then
  // copied from or written. Refused where a plain create
  // of `target` would be (a read-only file, a directory) and where the name
  // is taken by anything but a regular file or a link to one (a FIFO, a
  // device), which is left alone; with `keep`, where the name is taken at
  // all (EEXIST). Otherwise, where the target can be replaced, a new, empty
  // file beside it, made exclusively under an unpredictable name: with the
  // permissions a plain create would give a new file (the umask, or the
  // directory's default ACL), or, for an existing target, its mode, its
  // access ACL and, where permitted, its owner and group, no access going
  // to a group other than the target's. Where it cannot be replaced (a
  // sticky directory, a directory the user may not write, a file mounted on
  // its own) but may be written, the target itself, `in_place`. On failure
  // nothing is left open or made, and `refused_on` says what refused.
  virtual int create_replacement(const char* target, ExistingFile existing,
                                 Replacement& replacement) = 0;

  // Reads up to `into.size()` bytes; `count` is 0 at the end of the file.
  virtual int read(Handle handle, std::span<std::uint8_t> into, std::size_t& count) = 0;
  // Writes up to `from.size()` bytes; `count` may come short.
  virtual int write(Handle handle, std::span<const std::uint8_t> from, std::size_t& count) = 0;
  virtual int seek(Handle handle, std::uint64_t offset) = 0;
  virtual int size(Handle handle, std::uint64_t& size) = 0;
  // Cuts the file, or lengthens it with zeros, to `length` bytes.
  virtual int truncate(Handle handle, std::uint64_t length) = 0;
  // Puts what was written to a file, or the names changed in a held
  // directory, on the disk: once it returns, a power cut does not lose it.
  virtual int flush(Handle handle) = 0;
  // The handle is closed even when an error is reported; EINTR says the
  // close was interrupted.
  virtual int close(Handle handle) = 0;
  // Puts the replacement, closed before, in the place of `target`, within
  // the held directory and atomically. Only while the directory at
  // `target`'s path is still the one held (ENOENT otherwise); once renamed,
  // the replacement is made, wherever that directory has gone since.
  virtual int rename(const Replacement& replacement, const char* target) = 0;
  // The same, but only where no file of the target's name exists (EEXIST
  // otherwise): an existing file is never touched. Where the file system
  // can neither rename so nor make a second name (FAT, many FUSE and
  // network file systems), the target is made exclusively and the
  // replacement's content copied into it and flushed, the replacement then
  // removed: end signals wait meanwhile, so the target is whole or not
  // there.
  virtual int rename_without_replacing(const Replacement& replacement, const char* target) = 0;

  // Makes the directory `path`, its last component only, with what a new
  // directory gets (0777 less the umask, or the parent's default ACL).
  virtual int make_directory(const char* path) = 0;
  // What stands at `path` (a link itself, not what it leads to), as the
  // file system tells it apart; ENOENT where nothing does.
  virtual int identify(const char* path, FileIdentity& identity) = 0;
};

// The system's file calls.
FileSystem& system_file_system();

}  // namespace vxpack::runtime
