#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/file_system.h"
#include "runtime/replacement_plan.h"

namespace vxpack::runtime {

namespace {

// A file's access ACL as Linux keeps it: a 4-byte version, then entries of
// a 16-bit tag, 16-bit permissions and a 32-bit id, little-endian.
constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr std::size_t kAclHeaderLength = 4;
constexpr std::size_t kAclEntryLength = 8;
constexpr std::uint16_t kAclOwningGroup = 0x04;  // ACL_GROUP_OBJ
// Far more entries than any file system takes.
constexpr std::size_t kMaxAclLength = kAclHeaderLength + 1024 * kAclEntryLength;

constexpr unsigned kStatusWanted = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO;

// A target's directory, as a path to open, and its name in it.
struct TargetPath {
  Path directory;
  const char* name;
};

bool split_target(const char* target, TargetPath& split) {
  const char* slash = std::strrchr(target, '/');
  split.name = slash == nullptr ? target : slash + 1;
  if (slash == nullptr) return split.directory.assign(".", "");
  // "/x" names x in the root directory.
  const std::size_t length = slash == target ? 1 : static_cast<std::size_t>(slash - target);
  return split.directory.assign({target, length}, "");
}

const char* name_in_directory(const Path& path) {
  const char* slash = std::strrchr(path.c_str(), '/');
  return slash == nullptr ? path.c_str() : slash + 1;
}

int hold_directory(const char* path, int& directory) {
  directory = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) return 0;
  if (errno != EACCES) return errno;
  // One that may be searched and written but not read is held by its path
  // alone; see flush().
  directory = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  return directory < 0 ? errno : 0;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the directory at `path` is still the one held.
bool still_held(int directory, const char* path) {
  struct stat held, found;
  return fstat(directory, &held) == 0 && ::stat(path, &found) == 0 && same_file(held, found);
}

// What the plan needs to know of the target `name` in `directory`; `file`
// gets the status of the file it leads to, for a replacement to take over.
int look_at_target(int directory, const char* name, TargetFacts& facts, struct statx& file) {
  if (faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) != 0) facts.directory_refusal = errno;
  struct statx entry {};
  if (statx(directory, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatusWanted, &entry) != 0) {
    return errno == ENOENT ? 0 : errno;
  }
  facts.name_taken = true;
  struct stat held;
  if (fstat(directory, &held) != 0) return errno;
  const uid_t user = geteuid();
  facts.sticky_protected =
      (held.st_mode & S_ISVTX) != 0 && user != 0 && entry.stx_uid != user && held.st_uid != user;
  // A file or a file system mounted on the name: renaming over it fails.
  // Where the kernel cannot tell, another device tells, but for a file
  // mounted on its own from the same file system.
  if ((entry.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    facts.mount_point = (entry.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  } else {
    facts.mount_point = makedev(entry.stx_dev_major, entry.stx_dev_minor) != held.st_dev;
  }

  file = entry;
  if (S_ISLNK(entry.stx_mode) &&
      statx(directory, name, AT_NO_AUTOMOUNT, kStatusWanted, &file) != 0) {
    // A link that leads nowhere is replaced as though nothing were there.
    return errno == ENOENT ? 0 : errno;
  }
  facts.kind = S_ISREG(file.stx_mode)   ? TargetKind::regular
               : S_ISDIR(file.stx_mode) ? TargetKind::directory
                                        : TargetKind::other;
  facts.append_only_or_immutable =
      (file.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0;
  if (faccessat(directory, name, W_OK, AT_EACCESS) != 0) facts.write_refusal = errno;
  return 0;
}

// Six letters and digits from the system's random source, as mkstemp makes.
void random_suffix(std::array<char, 8>& suffix, int attempt) {
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, 6> random{};
  if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    // Only the name gets easier to guess: the create stays exclusive.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mixed = static_cast<std::uint64_t>(now.tv_nsec) ^
                          (static_cast<std::uint64_t>(getpid()) << 32) ^
                          static_cast<std::uint64_t>(attempt);
    for (unsigned char& byte : random) {
      mixed = mixed * 6364136223846793005u + 1442695040888963407u;
      byte = static_cast<unsigned char>(mixed >> 56);
    }
  }
  suffix[0] = '.';
  for (std::size_t i = 0; i < random.size(); ++i) suffix[i + 1] = kAlphabet[random[i] % 62];
  suffix[7] = '\0';
}

// Whether an error in making a new file is the directory's: it refuses
// names, or has no room for another.
bool refused_by_directory(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT;
}

// A new file beside `target`, made exclusively under an unpredictable name.
int make_new_file(int directory, const char* target, mode_t mode, Replacement& replacement) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::array<char, 8> suffix;
    random_suffix(suffix, attempt);
    if (!replacement.temporary.assign(target, suffix.data())) return ENAMETOOLONG;
    const int fd = openat(directory, name_in_directory(replacement.temporary),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (fd >= 0) {
      replacement.file = fd;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Takes away every permission the owning group has in an access ACL.
void deny_owning_group(std::span<std::uint8_t> acl) {
  for (std::size_t at = kAclHeaderLength; at + kAclEntryLength <= acl.size();
       at += kAclEntryLength) {
    const auto tag = static_cast<std::uint16_t>(acl[at] | acl[at + 1] << 8);
    if (tag == kAclOwningGroup) acl[at + 2] = acl[at + 3] = 0;
  }
}

// Gives the new file `fd` what the file it replaces has: its owner and
// group where the user may, its mode and its access ACL. A group other
// than the old file's gets no access.
int take_over_access(int fd, const struct statx& old, const char* target) {
  if (fchown(fd, old.stx_uid, old.stx_gid) != 0)
    (void)!fchown(fd, static_cast<uid_t>(-1), old.stx_gid);
  struct stat made;
  if (fstat(fd, &made) != 0) return errno;
  const bool same_group = made.st_gid == old.stx_gid;
  mode_t mode = old.stx_mode & 0777;
  if (!same_group) mode &= static_cast<mode_t>(~070);

  std::array<std::uint8_t, kMaxAclLength> acl;
  const ssize_t length = getxattr(target, kAccessAcl, acl.data(), acl.size());
  if (length > 0) {
    const auto entries = std::span(acl).first(static_cast<std::size_t>(length));
    if (!same_group) deny_owning_group(entries);
    // The ACL sets the mode's bits as well.
    if (fsetxattr(fd, kAccessAcl, entries.data(), entries.size(), 0) == 0) return 0;
    if (errno != ENOTSUP) return errno;
  } else if (length < 0 && errno != ENODATA && errno != ENOTSUP) {
    return errno;
  }
  // No ACL of its own, so none from the directory's default ACL either.
  if (fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) return errno;
  return fchmod(fd, mode) == 0 ? 0 : errno;
}

// The target itself, for writing in place: the very file the plan was
// made for, and a regular one.
int open_in_place(int directory, const char* name, const struct statx& planned, int& fd) {
  // Non-blocking, should the name have become a FIFO since.
  fd = openat(directory, name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat opened;
  const bool same = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                    opened.st_ino == planned.stx_ino &&
                    opened.st_dev == makedev(planned.stx_dev_major, planned.stx_dev_minor);
  if (!same) {
    ::close(fd);
    // It changed under the run: try again.
    return EAGAIN;
  }
  return 0;
}

// Whether `file`, as looked at, is the file open as `handle`.
bool is_open_file(const struct statx& file, Handle handle) {
  struct stat open_file;
  return handle >= 0 && fstat(handle, &open_file) == 0 && open_file.st_ino == file.stx_ino &&
         open_file.st_dev == makedev(file.stx_dev_major, file.stx_dev_minor);
}

// The target itself is to be written, where it may be written but not
// replaced; never the file being read to make it.
int write_in_place(int directory, const char* name, const struct statx& file,
                   Replacement& replacement) {
  if (is_open_file(file, replacement.source)) {
    replacement.refused_on = CreateSubject::target;
    return kTargetIsTheSource;
  }
  replacement.in_place = true;
  replacement.temporary.assign("", "");
  return open_in_place(directory, name, file, replacement.file);
}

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
    TargetPath where;
    replacement.refused_on = CreateSubject::target;
    if (!split_target(target, where)) return ENAMETOOLONG;
    int directory = -1;
    if (const int error = hold_directory(where.directory.c_str(), directory)) {
      replacement.refused_on = CreateSubject::directory;
      return error;
    }
    const int error = make_replacement(directory, target, where.name, existing, replacement);
    if (error != 0) {
      ::close(directory);
      return error;
    }
    replacement.directory = directory;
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
      if (errno == EBADF && (fcntl(handle, F_GETFL) & O_PATH) != 0) {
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
    return commit(replacement, target, false);
  }

  int rename_without_replacing(const Replacement& replacement, const char* target) override {
    return commit(replacement, target, true);
  }

 private:
  static int make_replacement(int directory, const char* target, const char* name,
                              ExistingFile existing, Replacement& replacement) {
    TargetFacts facts;
    struct statx file {};
    if (const int error = look_at_target(directory, name, facts, file)) return error;
    const ReplacementPlan plan = plan_replacement(facts, existing);
    switch (plan.how) {
      case MakeHow::refused:
        replacement.refused_on = plan.subject;
        return plan.error;
      case MakeHow::new_file:
        // The kernel applies the umask, or the directory's default ACL.
        if (const int error = make_new_file(directory, target, 0666, replacement)) {
          if (refused_by_directory(error)) replacement.refused_on = CreateSubject::directory;
          return error;
        }
        return 0;
      case MakeHow::replacement:
        break;
      case MakeHow::in_place:
        return write_in_place(directory, name, file, replacement);
    }
    // Owner only until it has what the old file has.
    if (const int error = make_new_file(directory, target, 0600, replacement)) {
      // A directory that refuses what its permissions allow: the file may
      // still be written as a plain create would.
      if (error != EACCES && error != EPERM) {
        if (refused_by_directory(error)) replacement.refused_on = CreateSubject::directory;
        return error;
      }
      return write_in_place(directory, name, file, replacement);
    }
    if (const int error = take_over_access(replacement.file, file, target)) {
      ::close(replacement.file);
      unlinkat(directory, name_in_directory(replacement.temporary), 0);
      replacement.file = -1;
      return error;
    }
    return 0;
  }

  static int commit(const Replacement& replacement, const char* target, bool keep_existing) {
    TargetPath where;
    if (!split_target(target, where)) return ENAMETOOLONG;
    // The directory at the path must be the one the file was written in,
    // before the rename and after it: else the path names another file.
    if (!still_held(replacement.directory, where.directory.c_str())) return ENOENT;
    const char* from = name_in_directory(replacement.temporary);
    if (const int error = rename_within(replacement.directory, from, where.name, keep_existing)) {
      return error;
    }
    return still_held(replacement.directory, where.directory.c_str()) ? 0 : ENOENT;
  }

  static int rename_within(int directory, const char* from, const char* to, bool keep_existing) {
    if (!keep_existing) return renameat(directory, from, directory, to) != 0 ? errno : 0;
#ifdef RENAME_NOREPLACE
    if (renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
    // Where the file system cannot rename so, a second name is made, which
    // is refused when the name is taken, and the first name removed.
    if (linkat(directory, from, directory, to, 0) != 0) return errno;
    unlinkat(directory, from, 0);
    return 0;
  }
};

}  // namespace

FileSystem& system_file_system() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace vxpack::runtime
