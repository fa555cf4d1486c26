// The file system's calls on a POSIX system: reading, writing and the
// rest on plain descriptors. Making and committing a replacement are the
// system's own (replacement_posix.h).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/files/file_system.h"
#include "runtime/files/replacement_posix.h"

namespace vxpack::runtime {

namespace {

// `fd`, just opened for reading (or -1 with errno), as a handle; a directory
// is refused.
int readable(int fd, Handle& handle) {
  if (fd < 0) return errno;
  struct stat status;
  const int error = fstat(fd, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
  if (error != 0) {
    ::close(fd);
    return error;
  }
  handle = fd;
  return 0;
}

class PosixFileSystem final : public FileSystem {
 public:
  int open_for_reading(const char* path, Handle& handle) override {
    // Never blocks on a FIFO or a device; reads of a regular file do not
    // care.
    return readable(::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC), handle);
  }

  int open_stream_for_reading(const char* path, Handle& handle) override {
    // Blocking: the open of a FIFO waits for its writer, its reads for
    // its bytes.
    return readable(::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC), handle);
  }

  int open_standard_input(Handle& handle) override {
    return readable(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0), handle);
  }

  int create_replacement(const char* target, ExistingFile existing,
                         Replacement& replacement) override {
    return create_replacement_file(target, existing, replacement);
  }

  int read(Handle handle, std::span<std::uint8_t> into, std::size_t& count) override {
    for (;;) {
      const ssize_t got = ::read(handle, into.data(), into.size());
      if (got >= 0) {
        count = static_cast<std::size_t>(got);
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }

  int write(Handle handle, std::span<const std::uint8_t> from, std::size_t& count) override {
    for (;;) {
      const ssize_t put = ::write(handle, from.data(), from.size());
      if (put >= 0) {
        count = static_cast<std::size_t>(put);
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }

  int seek(Handle handle, std::uint64_t offset) override {
    return lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
  }

  int size(Handle handle, std::uint64_t& size) override {
    struct stat status;
    if (fstat(handle, &status) != 0) return errno;
    // Only a regular file has bytes to convert.
    size = S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
    return 0;
  }

  int truncate(Handle handle, std::uint64_t length) override {
    while (ftruncate(handle, static_cast<off_t>(length)) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  int flush(Handle handle) override {
    while (fsync(handle) != 0) {
      if (errno == EINTR) continue;
      // A directory held by its path alone cannot be flushed by itself:
      // everything is, its file system with it.
      if (errno == EBADF && held_by_path_alone(handle)) {
        sync();
        return 0;
      }
      return errno;
    }
    return 0;
  }

  int close(Handle handle) override {
    // Linux closes the descriptor even when close reports an error: never
    // retry.
    return ::close(handle) != 0 ? errno : 0;
  }

  int rename(const Replacement& replacement, const char* target) override {
    return commit_replacement(replacement, target, ExistingFile::replace);
  }

  int rename_without_replacing(const Replacement& replacement, const char* target) override {
    return commit_replacement(replacement, target, ExistingFile::keep);
  }

  int make_directory(const char* path) override { return mkdir(path, 0777) != 0 ? errno : 0; }

  int identify(const char* path, FileIdentity& identity) override {
    struct stat status;
    if (fstatat(AT_FDCWD, path, &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    identity.device = status.st_dev;
    identity.number = status.st_ino;
    identity.size = static_cast<std::uint64_t>(status.st_size);
    identity.modified =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return 0;
  }
};

}  // namespace

FileSystem& system_file_system() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace vxpack::runtime
