// Undoing a replacement on a POSIX system, inside a signal handler as well:
// only calls that are safe there (unlinkat, lseek, write, ftruncate, fsync,
// close). The new file is removed through the directory the replacement
// holds, so it is found however that directory was moved or renamed.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "runtime/process.h"
#include "runtime/replacement_removal.h"

namespace vxpack::runtime {

namespace {

// Only the end action reads these once they are set.
int uncommitted_directory = -1;
Path uncommitted_name;
// A descriptor of its own for the file written in place, so that the old
// content can be put back after the run's own descriptor is closed.
int restored_file = -1;
std::size_t restored_length = 0;
std::array<std::uint8_t, kMaxKeptContent> old_content;

extern "C" void remove_uncommitted_replacement() {
  unlinkat(uncommitted_directory, uncommitted_name.c_str(), 0);
}

extern "C" void restore_old_content() {
  if (lseek(restored_file, 0, SEEK_SET) != 0) return;
  std::size_t written = 0;
  while (written < restored_length) {
    const ssize_t put =
        ::write(restored_file, old_content.data() + written, restored_length - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    written += static_cast<std::size_t>(put);
  }
  (void)!ftruncate(restored_file, static_cast<off_t>(restored_length));
  fsync(restored_file);
}

}  // namespace

std::span<std::uint8_t> kept_content() { return old_content; }

void remove_replacement_at_end(const Replacement& replacement) {
  const char* path = replacement.temporary.c_str();
  const char* slash = std::strrchr(path, '/');
  uncommitted_name.assign(slash == nullptr ? path : slash + 1, "");
  uncommitted_directory = replacement.directory;
  set_end_action(EndAction::undo_replacement, remove_uncommitted_replacement);
}

int restore_at_end(Handle file, std::size_t length) {
  restored_file = fcntl(file, F_DUPFD_CLOEXEC, 0);
  if (restored_file < 0) return errno;
  restored_length = length;
  set_end_action(EndAction::undo_replacement, restore_old_content);
  return 0;
}

void keep_replacement() {
  set_end_action(EndAction::undo_replacement, nullptr);
  if (restored_file >= 0) ::close(restored_file);
  restored_file = -1;
  uncommitted_directory = -1;
}

void undo_replacement_now() {
  if (restored_file >= 0) {
    restore_old_content();
  } else if (uncommitted_directory >= 0) {
    remove_uncommitted_replacement();
  }
  keep_replacement();
}

}  // namespace vxpack::runtime
