// Undoing a replacement on a POSIX system, inside a signal handler as well:
// only calls that are safe there (unlinkat, openat, pwrite, write,
// ftruncate, fsync, close). The new file is removed, and the old content
// of a file written in place saved, through the directory the replacement
// holds, so they are found however that directory was moved or renamed.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "runtime/process.h"
#include "runtime/replacement_removal.h"
#include "runtime/text_line.h"

namespace vxpack::runtime {

namespace {

// Only the end action reads these once they are set. The directory is the
// replacement's own, which it holds until after the undo.
int replacement_directory = -1;
// A new file's path, or, for a file written in place, the path its old
// content is saved under.
Path replacement_path;
// A descriptor of its own for the file written in place, so that the old
// content can be put back after the run's own descriptor is closed.
int restored_file = -1;
std::size_t restored_length = 0;
Path restored_target;
std::array<std::uint8_t, kMaxKeptContent> old_content;
TextLine notice;
std::string_view notice_prefix;

// The replacement's name in its directory.
const char* name_in_directory() {
  const char* path = replacement_path.c_str();
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

// Makes `call` (a system call's wrapper) again while a signal interrupts
// it; whether it then succeeded.
template <typename Call>
bool made(Call call) {
  for (;;) {
    if (call() == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Writes the kept bytes to `fd` from its start.
bool write_old_content(int fd) {
  std::size_t written = 0;
  while (written < restored_length) {
    const ssize_t put = pwrite(fd, old_content.data() + written, restored_length - written,
                               static_cast<off_t>(written));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    written += static_cast<std::size_t>(put);
  }
  return true;
}

bool put_old_content_back() {
  return write_old_content(restored_file) &&
         made([] { return ftruncate(restored_file, static_cast<off_t>(restored_length)); }) &&
         made([] { return fsync(restored_file); });
}

// A new file beside the target, whole and flushed, or none at all.
bool save_old_content() {
  const int fd = openat(replacement_directory, name_in_directory(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool saved = write_old_content(fd) && made([fd] { return fsync(fd); });
  // Linux closes the descriptor even when close fails; an interrupted one
  // lost nothing that was flushed.
  const bool closed = ::close(fd) == 0 || errno == EINTR;
  if (!saved || !closed) {
    unlinkat(replacement_directory, name_in_directory(), 0);
    return false;
  }
  // Its name on the disk too, where the directory can be flushed by itself.
  fsync(replacement_directory);
  return true;
}

Undoing undo() {
  if (restored_file >= 0) {
    if (put_old_content_back()) return Undoing::complete;
    const bool saved = save_old_content();
    notice.clear();
    notice.name(restored_target.c_str()).text(": the old content could not be restored");
    if (saved) {
      notice.text("; it is saved as ").name(replacement_path.c_str());
    } else {
      notice.text(" and is lost");
    }
    return saved ? Undoing::old_content_saved : Undoing::old_content_lost;
  }
  if (replacement_directory >= 0) unlinkat(replacement_directory, name_in_directory(), 0);
  return Undoing::complete;
}

extern "C" bool undo_at_end() {
  if (undo() == Undoing::complete) return true;
  // Nobody else is left to say it.
  write_standard_stream(StandardStream::error, notice_prefix);
  write_standard_stream(StandardStream::error, notice.view());
  write_standard_stream(StandardStream::error, "\n");
  return false;
}

}  // namespace

std::span<std::uint8_t> kept_content() { return old_content; }

void remove_replacement_at_end(const Replacement& replacement) {
  replacement_path = replacement.temporary;
  replacement_directory = replacement.directory;
  set_end_action(EndAction::undo_replacement, undo_at_end);
}

int restore_at_end(const Replacement& replacement, const char* target, std::size_t length) {
  if (!restored_target.assign(target, "")) return ENAMETOOLONG;
  restored_file = fcntl(replacement.file, F_DUPFD_CLOEXEC, 0);
  if (restored_file < 0) return errno;
  restored_length = length;
  replacement_path = replacement.temporary;
  replacement_directory = replacement.directory;
  set_end_action(EndAction::undo_replacement, undo_at_end);
  return 0;
}

void keep_replacement() {
  set_end_action(EndAction::undo_replacement, nullptr);
  if (restored_file >= 0) ::close(restored_file);
  restored_file = -1;
  replacement_directory = -1;
}

Undoing undo_replacement_now() {
  // An end signal meanwhile would undo it a second time.
  EndSignalsHeld held;
  const Undoing undoing = undo();
  keep_replacement();
  return undoing;
}

std::string_view undo_failure_notice() { return notice.view(); }

void set_undo_failure_notice_prefix(std::string_view prefix) { notice_prefix = prefix; }

}  // namespace vxpack::runtime
