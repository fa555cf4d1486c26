// Making and committing a replacement on Linux: the target's directory held
// from the start (by its path alone, O_PATH, where it may not be read), the
// new file made exclusively under a name from getrandom, and the commit by
// renameat, or renameat2's RENAME_NOREPLACE, a second name or an exclusive
// copy where an existing file must be kept.

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "runtime/files/file_system.h"
#include "runtime/files/replacement_plan.h"
#include "runtime/files/replacement_posix.h"
#include "runtime/files/target_linux.h"
#include "runtime/process/error_codes.h"
#include "runtime/process/process.h"

namespace vxpack::runtime {

namespace {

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
  // alone, which the flush must know (held_by_path_alone).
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

// The target itself is to be written, where it may be written but not
// replaced; never the file being read to make it. Should its old content
// not go back after a failure, it is saved beside it, under the name
// `temporary` gets.
int write_in_place(const char* target, const LookedAtTarget& looked_at, Replacement& replacement) {
  if (is_open_file(looked_at, replacement.source)) {
    replacement.refused_on = CreateSubject::target;
    return kTargetIsTheSource;
  }
  std::array<char, 8> random;
  random_suffix(random, 0);
  std::array<char, 12> suffix{'.', 'o', 'l', 'd'};
  std::copy(random.begin(), random.end(), suffix.begin() + 4);
  if (!replacement.temporary.assign(target, suffix.data())) return ENAMETOOLONG;
  int fd = -1;
  if (const int error = open_to_write_in_place(looked_at, fd)) return error;
  replacement.file = fd;
  replacement.in_place = true;
  return 0;
}

int make_replacement(int directory, const char* target, const char* name, ExistingFile existing,
                     Replacement& replacement) {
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

// Copies what is left of `source` to `target` and flushes `target`.
int copy_to_end(int source, int target) {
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

// The target made exclusively, which is refused when the name is taken,
// the new file's content copied into it and flushed, the new file then
// removed. End signals wait meanwhile, so that no part of a copy is left
// under the target's name; a failure removes the target made.
int copy_without_replacing(int directory, const char* from, const char* to) {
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

int rename_within(int directory, const char* from, const char* to, bool keep_existing) {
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

}  // namespace

int create_replacement_file(const char* target, ExistingFile existing, Replacement& replacement) {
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

int commit_replacement(const Replacement& replacement, const char* target, ExistingFile existing) {
  TargetPath where;
  if (!split_target(target, where)) return ENAMETOOLONG;
  // The directory at the path must be the one the file was written in:
  // else the path names another file. The rename is then the one point
  // of decision: once made, the new file stands in the place of the old
  // one in the directory held, wherever that directory has gone since.
  if (!still_held(replacement.directory, where.directory.c_str())) return ENOENT;
  const char* from = name_in_directory(replacement.temporary);
  return rename_within(replacement.directory, from, where.name, existing == ExistingFile::keep);
}

bool held_by_path_alone(Handle handle) { return (fcntl(handle, F_GETFL) & O_PATH) != 0; }

}  // namespace vxpack::runtime
