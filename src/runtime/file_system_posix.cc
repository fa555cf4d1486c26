#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/file_system.h"

namespace vxpack::runtime {

namespace {

class PosixFileSystem final : public FileSystem {
 public:
  int open_for_reading(const char* path, Handle& handle) override {
    // Never blocks on a FIFO or a device; reads of a regular file do not
    // care.
    const int fd = ::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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

  int create_replacement(const char* target, Path& temporary, Handle& handle,
                         ReplacementPart& refused) override {
    // What a plain create of `target` would give: an existing file keeps
    // its permissions and owner; a new one gets 0666 less the umask. Where
    // that create would be refused, so is this.
    refused = ReplacementPart::target;
    struct stat existing;
    bool exists = false;
    const int probe = ::open(target, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe >= 0) {
      exists = fstat(probe, &existing) == 0;
      ::close(probe);
    } else if (errno != ENOENT) {
      return errno;
    }
    const mode_t mask = umask(0);
    umask(mask);
    const mode_t mode = exists ? (existing.st_mode & 0777) : (0666 & ~mask);

    if (!temporary.assign(target, ".XXXXXX")) return ENAMETOOLONG;
    refused = ReplacementPart::directory;
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    if (fchmod(fd, mode) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return error;
    }
    // Only possible for the owner's own group or as root; else the new file
    // is ours, as a created one would be.
    if (exists) (void)!fchown(fd, existing.st_uid, existing.st_gid);
    handle = fd;
    return 0;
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

  int close(Handle handle) override {
    // Linux closes the descriptor even when close reports an error: never
    // retry.
    return ::close(handle) != 0 && errno != EINTR ? errno : 0;
  }

  int rename(const char* from, const char* to) override {
    return ::rename(from, to) != 0 ? errno : 0;
  }

  int rename_without_replacing(const char* from, const char* to) override {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
    // Where the file system cannot rename so, a second name is made, which
    // is refused when the name is taken, and the first name removed.
    if (::link(from, to) != 0) return errno;
    ::unlink(from);
    return 0;
  }
};

}  // namespace

FileSystem& system_file_system() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace vxpack::runtime
