// Undoing a replacement on Windows, from the console control handler's
// thread as well. A new file was made shared for deleting, so it can be
// removed while still open; it goes once its handle closes.

#include <windows.h>

#include <array>

#include "runtime/process.h"
#include "runtime/replacement_removal.h"
#include "runtime/system_errors_windows.h"

namespace vxpack::runtime {

namespace {

// Only the end action reads these once they are set.
Path uncommitted_replacement;
// A handle of its own for the file written in place, so that the old
// content can be put back after the run's own handle is closed.
HANDLE restored_file = nullptr;
std::size_t restored_length = 0;
std::array<std::uint8_t, kMaxKeptContent> old_content;

void remove_uncommitted_replacement() { DeleteFileA(uncommitted_replacement.c_str()); }

void restore_old_content() {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(restored_file, start, nullptr, FILE_BEGIN)) return;
  std::size_t written = 0;
  while (written < restored_length) {
    DWORD put = 0;
    if (!WriteFile(restored_file, old_content.data() + written,
                   static_cast<DWORD>(restored_length - written), &put, nullptr) ||
        put == 0) {
      break;
    }
    written += put;
  }
  SetEndOfFile(restored_file);
  FlushFileBuffers(restored_file);
}

}  // namespace

std::span<std::uint8_t> kept_content() { return old_content; }

void remove_replacement_at_end(const Replacement& replacement) {
  uncommitted_replacement = replacement.temporary;
  set_end_action(EndAction::undo_replacement, remove_uncommitted_replacement);
}

int restore_at_end(Handle file, std::size_t length) {
  HANDLE own = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, LongToHandle(file), process, &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return last_windows_error();
  }
  restored_file = own;
  restored_length = length;
  set_end_action(EndAction::undo_replacement, restore_old_content);
  return 0;
}

void keep_replacement() {
  set_end_action(EndAction::undo_replacement, nullptr);
  if (restored_file != nullptr) CloseHandle(restored_file);
  restored_file = nullptr;
}

void undo_replacement_now() {
  if (restored_file != nullptr) {
    restore_old_content();
  } else {
    remove_uncommitted_replacement();
  }
  keep_replacement();
}

}  // namespace vxpack::runtime
