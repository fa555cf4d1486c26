// Undoing a replacement on a POSIX system, inside a signal handler as well:
// only calls that are safe there (unlinkat, openat, pread, pwrite, write,
// ftruncate, fsync, close). The new file is removed, and the old content
// of a file written in place saved, through the directory the replacement
// holds, so they are found however that directory was moved or renamed.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "runtime/files/replacement_removal.h"
#include "runtime/process/process.h"
#include "runtime/text/text_line.h"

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
// Whether a call that may have changed it has been made: until then there
// is nothing to put back. And whether one is known to have changed it.
volatile sig_atomic_t restored_file_changed = 0;
bool restored_file_changed_for_sure = false;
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

// Writes the kept bytes from `from` up to `to` to `fd`, at their offsets.
bool write_old_content(int fd, std::size_t from, std::size_t to) {
  while (from < to) {
    const ssize_t put = pwrite(fd, old_content.data() + from, to - from, static_cast<off_t>(from));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    from += static_cast<std::size_t>(put);
  }
  return true;
}

// Reads up to `into.size()` bytes of `fd` at `offset`; fewer only at its
// end, and none where the read fails.
std::size_t read_at(int fd, std::span<std::uint8_t> into, std::size_t offset) {
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t count =
        pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return 0;
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  return got;
}

// Writes back only the kept bytes that the file no longer holds, piece by
// piece: where a limit stopped the run's writes, the bytes it kept from
// changing need no write, which the limit would refuse. A piece that cannot
// be read is written back whole.
bool write_back_what_differs() {
  constexpr std::size_t kPiece = 4096;
  std::array<std::uint8_t, kPiece> found;
  for (std::size_t at = 0; at < restored_length; at += kPiece) {
    const std::size_t length = std::min(kPiece, restored_length - at);
    const std::size_t got = read_at(restored_file, std::span(found).first(length), at);
    const std::uint8_t* kept = old_content.data() + at;
    std::size_t first = 0;
    while (first < got && found[first] == kept[first]) ++first;
    if (first == length) continue;
    std::size_t end = length;
    while (end > first && end <= got && found[end - 1] == kept[end - 1]) --end;
    if (!write_old_content(restored_file, at + first, at + end)) return false;
  }
  // A cut to the length the file has already is allowed whatever the
  // file-size limit.
  return made([] { return ftruncate(restored_file, static_cast<off_t>(restored_length)); });
}

// A new file beside the target, whole and flushed, or none at all.
bool save_old_content() {
  const int fd = openat(replacement_directory, name_in_directory(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool saved = write_old_content(fd, 0, restored_length) && made([fd] { return fsync(fd); });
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
    if (!restored_file_changed) return Undoing::complete;
    notice.clear();
    notice.name(restored_target.c_str());
    if (write_back_what_differs()) {
      if (made([] { return fsync(restored_file); })) return Undoing::complete;
      notice.text(": the old content is put back, but not known to be on the disk");
      return Undoing::old_content_not_flushed;
    }
    const bool saved = save_old_content();
    notice.text(": the old content could not be restored");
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

extern "C" int undo_at_end() {
  const Undoing undoing = undo();
  if (undoing == Undoing::complete) return kExitSuccess;
  // Nobody else is left to say it.
  write_standard_stream(StandardStream::error, notice_prefix);
  write_standard_stream(StandardStream::error, notice.view());
  write_standard_stream(StandardStream::error, "\n");
  return status_after(undoing, kExitSuccess);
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
  restored_file_changed = 0;
  restored_file_changed_for_sure = false;
  replacement_path = replacement.temporary;
  replacement_directory = replacement.directory;
  set_end_action(EndAction::undo_replacement, undo_at_end);
  return 0;
}

void note_replacement_changing() { restored_file_changed = 1; }

void note_replacement_change_ended(bool changed) {
  if (changed) restored_file_changed_for_sure = true;
  restored_file_changed = restored_file_changed_for_sure ? 1 : 0;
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
