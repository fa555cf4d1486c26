// Undoing a replacement on Windows, from the console control handler's
// thread as well. A new file was made shared for deleting, so it can be
// removed while still open; it goes once its handle closes. Windows writes
// no file in place, so the old content to put back is only ever kept by a
// platform that does; should it not go back, it is not saved elsewhere.

#include <windows.h>

#include <array>

#include "runtime/files/replacement_removal.h"
#include "runtime/files/system_errors_windows.h"
#include "runtime/process/process.h"
#include "runtime/text/text_line.h"

namespace vxpack::runtime {

namespace {

// Only the end action reads these once they are set.
Path uncommitted_replacement;
// A handle of its own for the file written in place, so that the old
// content can be put back after the run's own handle is closed.
HANDLE restored_file = nullptr;
std::size_t restored_length = 0;
Path restored_target;
std::array<std::uint8_t, kMaxKeptContent> old_content;
TextLine notice;
std::string_view notice_prefix;

bool put_old_content_back() {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(restored_file, start, nullptr, FILE_BEGIN)) return false;
  std::size_t written = 0;
  while (written < restored_length) {
    DWORD put = 0;
    if (!WriteFile(restored_file, old_content.data() + written,
                   static_cast<DWORD>(restored_length - written), &put, nullptr) ||
        put == 0) {
      return false;
    }
    written += put;
  }
  return SetEndOfFile(restored_file) && FlushFileBuffers(restored_file);
}

Undoing undo() {
  if (restored_file == nullptr) {
    if (!uncommitted_replacement.empty()) DeleteFileA(uncommitted_replacement.c_str());
    return Undoing::complete;
  }
  if (put_old_content_back()) return Undoing::complete;
  notice.clear();
  notice.name(restored_target.c_str()).text(": the old content could not be restored and is lost");
  return Undoing::old_content_lost;
}

int undo_at_end() {
  const Undoing undoing = undo();
  if (undoing == Undoing::complete) return kExitSuccess;
  write_standard_stream(StandardStream::error, notice_prefix);
  write_standard_stream(StandardStream::error, notice.view());
  write_standard_stream(StandardStream::error, "\n");
  return status_after(undoing, kExitSuccess);
}

}  // namespace

std::span<std::uint8_t> kept_content() { return old_content; }

void remove_replacement_at_end(const Replacement& replacement) {
  uncommitted_replacement = replacement.temporary;
  set_end_action(EndAction::undo_replacement, undo_at_end);
}

int restore_at_end(const Replacement& replacement, const char* target, std::size_t length) {
  if (!restored_target.assign(target, "")) return ENAMETOOLONG;
  HANDLE own = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, LongToHandle(replacement.file), process, &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return last_windows_error();
  }
  restored_file = own;
  restored_length = length;
  set_end_action(EndAction::undo_replacement, undo_at_end);
  return 0;
}

// Every undo here puts the whole old content back.
void note_replacement_changing() {}

void note_replacement_change_ended(bool) {}

void keep_replacement() {
  set_end_action(EndAction::undo_replacement, nullptr);
  if (restored_file != nullptr) CloseHandle(restored_file);
  restored_file = nullptr;
  uncommitted_replacement.assign("", "");
}

Undoing undo_replacement_now() {
  const Undoing undoing = undo();
  keep_replacement();
  return undoing;
}

std::string_view undo_failure_notice() { return notice.view(); }

void set_undo_failure_notice_prefix(std::string_view prefix) { notice_prefix = prefix; }

}  // namespace vxpack::runtime
