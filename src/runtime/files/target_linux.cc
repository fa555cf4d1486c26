#include "runtime/files/target_linux.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/process/error_codes.h"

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

// Takes away every permission the owning group has in an access ACL.
void deny_owning_group(std::span<std::uint8_t> acl) {
  for (std::size_t at = kAclHeaderLength; at + kAclEntryLength <= acl.size();
       at += kAclEntryLength) {
    const auto tag = static_cast<std::uint16_t>(acl[at] | acl[at + 1] << 8);
    if (tag == kAclOwningGroup) acl[at + 2] = acl[at + 3] = 0;
  }
}

}  // namespace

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

bool is_open_file(const LookedAtTarget& target, Handle handle) {
  const struct statx& file = target.status;
  struct stat open_file;
  return handle >= 0 && fstat(handle, &open_file) == 0 && open_file.st_ino == file.stx_ino &&
         open_file.st_dev == makedev(file.stx_dev_major, file.stx_dev_minor);
}

int open_to_write_in_place(const LookedAtTarget& target, int& fd) {
  fd = ::open(path_of_open_file(target.file).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  return fd < 0 ? open_file_path_error(errno) : 0;
}

}  // namespace vxpack::runtime
