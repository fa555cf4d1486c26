#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "runtime/files/file_system.h"
#include "runtime/files/replacement_plan.h"
#include "runtime/process/error_codes.h"
#include "runtime/process/process.h"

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

// A path that leads to the file open as `fd` itself, "/proc/self/fd/N":
// the kernel follows it to that very file, whatever its name leads to now.
struct OpenFilePath {
  std::array<char, 32> text{};
  const char* c_str() const { return text.data(); }
};

OpenFilePath path_of_open_file(int fd) {
  OpenFilePath path;
  constexpr std::string_view kDirectory = "/proc/self/fd/";
  std::copy(kDirectory.begin(), kDirectory.end(), path.text.begin());
  std::to_chars(path.text.data() + kDirectory.size(), path.text.data() + path.text.size() - 1, fd);
  return path;
}

// The error of a call on a path of an open file: where there is no such
// path, /proc is not mounted.
int open_file_path_error(int error) { return error == ENOENT ? kNoOpenFileNames : error; }

// The target as it was looked at: descriptors that hold the very files the
// facts are about. They open nothing for reading or writing (O_PATH), so no
// device is woken, no reader or writer of a FIFO met and no lease broken;
// and what is then copied from or written is the file decided on, whatever
// is renamed or swapped meanwhile.
class LookedAtTarget {
 public:
  LookedAtTarget() = default;
  LookedAtTarget(const LookedAtTarget&) = delete;
  LookedAtTarget& operator=(const LookedAtTarget&) = delete;
  ~LookedAtTarget() {
    if (file >= 0 && file != entry) ::close(file);
    if (entry >= 0) ::close(entry);
  }

  // The name itself, a link not followed, and the file it leads to (the
  // same where it is no link); -1 where there is none.
  int entry = -1;
  int file = -1;
  // The status of `file`.
  struct statx status {};
};

// What the plan needs to know of the target `name` in `directory`, every
// fact taken through `target`'s descriptors, which it opens.
int look_at_target(int directory, const char* name, TargetFacts& facts, LookedAtTarget& target) {
  if (faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) != 0) facts.directory_refusal = errno;
  target.entry = openat(directory, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (target.entry < 0) return errno == ENOENT ? 0 : errno;
  struct statx entry {};
  if (statx(target.entry, "", AT_EMPTY_PATH, kStatusWanted, &entry) != 0) return errno;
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

  if (S_ISLNK(entry.stx_mode)) {
    facts.name_is_link = true;
    target.file = openat(directory, name, O_PATH | O_CLOEXEC);
    // A link that leads nowhere is replaced as though nothing were there;
    // one the system will not follow for this user (another user's, in a
    // sticky directory, under protected_symlinks) is not followed either.
    if (target.file < 0) {
      return errno == ENOENT || (errno == EACCES && facts.sticky_protected) ? 0 : errno;
    }
    if (statx(target.file, "", AT_EMPTY_PATH, kStatusWanted, &target.status) != 0) return errno;
  } else {
    target.file = target.entry;
    target.status = entry;
  }
  const struct statx& file = target.status;
  facts.kind = S_ISREG(file.stx_mode)   ? TargetKind::regular
               : S_ISDIR(file.stx_mode) ? TargetKind::directory
                                        : TargetKind::other;
  facts.append_only_or_immutable =
      (file.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0;
  // Only a regular file is written or replaced: what a plain create's open
  // would meet. Without /proc it is not known here; a file to be kept needs
  // no closer look, and what would take its access over or write it, which
  // needs /proc as well, refuses it then.
  if (facts.kind == TargetKind::regular &&
      faccessat(AT_FDCWD, path_of_open_file(target.file).c_str(), W_OK, AT_EACCESS) != 0 &&
      errno != ENOENT) {
    facts.write_refusal = errno;
  }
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

// Gives the new file `fd` what the file it replaces, `target`, has: its
// owner and group where the user may, its mode and its access ACL. A group
// other than the old file's gets no access.
int take_over_access(int fd, const LookedAtTarget& target) {
  const struct statx& old = target.status;
  if (fchown(fd, old.stx_uid, old.stx_gid) != 0)
    (void)!fchown(fd, static_cast<uid_t>(-1), old.stx_gid);
  struct stat made;
  if (fstat(fd, &made) != 0) return errno;
  const bool same_group = made.st_gid == old.stx_gid;
  mode_t mode = old.stx_mode & 0777;
  if (!same_group) mode &= static_cast<mode_t>(~070);

  std::array<std::uint8_t, kMaxAclLength> acl;
  const ssize_t length =
      getxattr(path_of_open_file(target.file).c_str(), kAccessAcl, acl.data(), acl.size());
  if (length > 0) {
    const auto entries = std::span(acl).first(static_cast<std::size_t>(length));
    if (!same_group) deny_owning_group(entries);
    // The ACL sets the mode's bits as well.
    if (fsetxattr(fd, kAccessAcl, entries.data(), entries.size(), 0) == 0) return 0;
    if (errno != ENOTSUP) return errno;
  } else if (length < 0 && errno != ENODATA && errno != ENOTSUP) {
    return open_file_path_error(errno);
  }
  // No ACL of its own, so none from the directory's default ACL either.
  if (fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) return errno;
  if (fchmod(fd, mode) == 0) return 0;
  // A file system that keeps no modes (FAT through FUSE) gives every file
  // the same: where the new file has the old one's, nothing is lost.
  if (errno != ENOSYS && errno != ENOTSUP) return errno;
  return (made.st_mode & 0777) == (old.stx_mode & 0777) ? 0 : kNoModesKept;
}

// Whether `file`, as looked at, is the file open as `handle`.
bool is_open_file(const struct statx& file, Handle handle) {
  struct stat open_file;
  return handle >= 0 && fstat(handle, &open_file) == 0 && open_file.st_ino == file.stx_ino &&
         open_file.st_dev == makedev(file.stx_dev_major, file.stx_dev_minor);
}

// The target itself is to be written, where it may be written but not
// replaced; never the file being read to make it. It is opened through the
// descriptor it was looked at by: the very regular file the plan was made
// for, never what its name may lead to since (a FIFO, a device). Should
// its old content not go back after a failure, it is saved beside it, under
// the name `temporary` gets.
int write_in_place(const char* target, const LookedAtTarget& looked_at, Replacement& replacement) {
  if (is_open_file(looked_at.status, replacement.source)) {
    replacement.refused_on = CreateSubject::target;
    return kTargetIsTheSource;
  }
  std::array<char, 8> random;
  random_suffix(random, 0);
  std::array<char, 12> suffix{'.', 'o', 'l', 'd'};
  std::copy(random.begin(), random.end(), suffix.begin() + 4);
  if (!replacement.temporary.assign(target, suffix.data())) return ENAMETOOLONG;
  const int fd =
      ::open(path_of_open_file(looked_at.file).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return open_file_path_error(errno);
  replacement.file = fd;
  replacement.in_place = true;
  return 0;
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

 private:
  static int make_replacement(int directory, const char* target, const char* name,
                              ExistingFile existing, Replacement& replacement) {
    TargetFacts facts;
    LookedAtTarget looked_at;
    if (const int error = look_at_target(directory, name, facts, looked_at)) return error;
    ReplacementPlan plan = plan_replacement(facts, existing);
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
        return write_in_place(target, looked_at, replacement);
    }
    // Owner only until it has what the old file has.
    if (const int error = make_new_file(directory, target, 0600, replacement)) {
      // A directory that refuses what its permissions allow: the file may
      // still be written as a plain create would, if the plan says so.
      if (error != EACCES && error != EPERM) {
        if (refused_by_directory(error)) replacement.refused_on = CreateSubject::directory;
        return error;
      }
      facts.directory_refusal = error;
      plan = plan_replacement(facts, existing);
      if (plan.how != MakeHow::in_place) {
        replacement.refused_on = plan.subject;
        return plan.error;
      }
      return write_in_place(target, looked_at, replacement);
    }
    if (const int error = take_over_access(replacement.file, looked_at)) {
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
    // The directory at the path must be the one the file was written in:
    // else the path names another file. The rename is then the one point
    // of decision: once made, the new file stands in the place of the old
    // one in the directory held, wherever that directory has gone since.
    if (!still_held(replacement.directory, where.directory.c_str())) return ENOENT;
    const char* from = name_in_directory(replacement.temporary);
    return rename_within(replacement.directory, from, where.name, keep_existing);
  }

  static int rename_within(int directory, const char* from, const char* to, bool keep_existing) {
    if (!keep_existing) return renameat(directory, from, directory, to) != 0 ? errno : 0;
#ifdef RENAME_NOREPLACE
    if (renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
    // Where the file system cannot rename so, a second name is made, which
    // is refused when the name is taken, and the first name removed.
    if (linkat(directory, from, directory, to, 0) != 0) {
      // One that has no second names either: EPERM, as FAT says it.
      if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return errno;
      return copy_without_replacing(directory, from, to);
    }
    unlinkat(directory, from, 0);
    return 0;
  }

  // The target made exclusively, which is refused when the name is taken,
  // the new file's content copied into it and flushed, the new file then
  // removed. End signals wait meanwhile, so that no part of a copy is left
  // under the target's name; a failure removes the target made.
  static int copy_without_replacing(int directory, const char* from, const char* to) {
    EndSignalsHeld held;
    const int source = openat(directory, from, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (source < 0) return errno;
    struct stat status;
    if (fstat(source, &status) != 0) {
      const int error = errno;
      ::close(source);
      return error;
    }
    const int target = openat(directory, to, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                              status.st_mode & 0777);
    if (target < 0) {
      const int error = errno;
      ::close(source);
      return error;
    }
    const int error = copy_to_end(source, target);
    const int close_error = ::close(target) != 0 ? errno : 0;
    ::close(source);
    if (error != 0 || close_error != 0) {
      unlinkat(directory, to, 0);
      return error != 0 ? error : close_error;
    }
    unlinkat(directory, from, 0);
    return 0;
  }

  // Copies what is left of `source` to `target` and flushes `target`.
  static int copy_to_end(int source, int target) {
    std::array<std::uint8_t, 16384> block;
    for (;;) {
      const ssize_t got = ::read(source, block.data(), block.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno;
      if (got == 0) break;
      for (ssize_t done = 0; done < got;) {
        const ssize_t put =
            ::write(target, block.data() + done, static_cast<std::size_t>(got - done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        if (put == 0) return ENOSPC;
        done += put;
      }
    }
    while (fsync(target) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }
};

}  // namespace

FileSystem& system_file_system() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace vxpack::runtime
