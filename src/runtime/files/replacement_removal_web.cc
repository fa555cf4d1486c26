// Undoing a replacement in the browser: the new file is removed from the
// page's files, which cannot fail. The page's files are never written in
// place (file_system_web.cc), so there is no old content to put back.

#include <array>
#include <cerrno>

#include "runtime/files/replacement_removal.h"
#include "runtime/process/browser_web.h"
#include "runtime/process/process.h"

namespace vxpack::runtime {

namespace {

// Only the end action reads it once it is set; empty when nothing is to be
// undone.
Path uncommitted_file;
std::array<std::uint8_t, kMaxKeptContent> old_content;

int remove_uncommitted_replacement() {
  if (!uncommitted_file.empty()) vxpack_browser_remove(uncommitted_file.c_str());
  return kExitSuccess;
}

}  // namespace

std::span<std::uint8_t> kept_content() { return old_content; }

void remove_replacement_at_end(const Replacement& replacement) {
  uncommitted_file = replacement.temporary;
  set_end_action(EndAction::undo_replacement, remove_uncommitted_replacement);
}

int restore_at_end(const Replacement&, const char*, std::size_t) { return ENOTSUP; }

void note_replacement_changing() {}

void note_replacement_change_ended(bool) {}

void keep_replacement() {
  set_end_action(EndAction::undo_replacement, nullptr);
  uncommitted_file = Path();
}

Undoing undo_replacement_now() {
  remove_uncommitted_replacement();
  keep_replacement();
  return Undoing::complete;
}

// An undoing here is always complete: there is nothing to tell.
std::string_view undo_failure_notice() { return {}; }

void set_undo_failure_notice_prefix(std::string_view) {}

}  // namespace vxpack::runtime
