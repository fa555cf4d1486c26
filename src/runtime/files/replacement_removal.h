// Undoing a replacement not yet committed, however the process ends: a new
// file is removed, a file written in place gets its old content back. Where
// the old content cannot be put back (a device that fails), it is saved
// beside the file instead, and a line says where, or that it is lost. An
// end action (process.h) of the platform's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/files/file_system.h"
#include "runtime/process/process.h"

namespace vxpack::runtime {

// The most a file written in place may hold before the run: room for the
// largest TI-85 link file (65,592 bytes) with plenty to spare.
inline constexpr std::size_t kMaxKeptContent = 128 * 1024;

// Fixed storage for the old content of a file written in place:
// kMaxKeptContent bytes (a larger file is refused before it is read).
std::span<std::uint8_t> kept_content();

// What undoing a replacement came to.
enum class Undoing {
  // Nothing to undo, the new file removed, a file written in place never
  // changed, or its old content back whole and flushed to the disk.
  complete,
  // The old content is back whole, but its flush to the disk failed.
  old_content_not_flushed,
  // The old content could not be put back, and is saved beside the file.
  old_content_saved,
  // It could be neither put back nor saved.
  old_content_lost,
};

// The status a program ends with after an undoing: `status` where it was
// complete, else the one that says what is left.
constexpr int status_after(Undoing undoing, int status) {
  switch (undoing) {
    case Undoing::complete:
      return status;
    case Undoing::old_content_not_flushed:
      return kExitRestoredNotFlushed;
    case Undoing::old_content_saved:
    case Undoing::old_content_lost:
      break;
  }
  return kExitNotRestored;
}

// From here on, however the process ends, the new file of `replacement`
// (just made, and held by the replacement's directory) is removed. Call it
// with the end signals held, so that nothing can slip in between the making
// and this.
void remove_replacement_at_end(const Replacement& replacement);

// From here on, however the process ends, the file written in place (the
// replacement's file, which may be closed before the end) gets back the
// first `length` bytes of kept_content() as its whole content, flushed to
// the disk, once it has been changed (note_replacement_changing): only
// the bytes that differ are written back, so that a limit that stopped the
// run (a file-size limit) does not stop their return. Where that fails,
// those bytes go to a new file beside it, made in the replacement's
// directory under the name its `temporary` gives, and flushed; and where
// the process ends without telling so itself, it writes
// undo_failure_notice() as a line on standard error, and exits, where it
// exits with a status, with status_after()'s. `target` names the file in
// that line, as typed. Call it before the file's first write. Returns 0, or
// the system's error when the file cannot be kept for that.
int restore_at_end(const Replacement& replacement, const char* target, std::size_t length);

// Around each call that may change a replacement's file (a write, a cut).
// Where it is written in place, from the first such call on its undoing
// puts its old content back, unless every call so far has changed nothing
// (failed, or moved no byte): the file is then as it was, and its undoing
// writes nothing. A new file beside the target takes no notice of them.
void note_replacement_changing();
void note_replacement_change_ended(bool changed);

// The replacement has been committed: it is neither removed nor restored.
void keep_replacement();

// The replacement is given up: it is removed or restored now, before it is
// no longer undone at the end, so that a signal in between never leaves it.
// Nothing is written: where the old content could not be put back, the
// caller tells so with undo_failure_notice().
Undoing undo_replacement_now();

// The line that says what became of the old content the last undo could
// not put back whole and flushed: "NAME: the old content is put back, but
// not known to be on the disk", "NAME: the old content could not be
// restored; it is saved as NAME.old.XXXXXX", or "NAME: the old content
// could not be restored and is lost".
std::string_view undo_failure_notice();

// What that line starts with where the process writes it as it ends: the
// program's name for one whose messages all begin so ("vxinfo: "). Set
// once, at the start, to text that lasts.
void set_undo_failure_notice_prefix(std::string_view prefix);

}  // namespace vxpack::runtime
