// The replacement's removal on Windows. It was made shared for deleting, so
// it can be removed while still open; it goes once its handle closes.

#include <windows.h>

#include "runtime/process.h"
#include "runtime/replacement_removal.h"

namespace vxpack::runtime {

namespace {

// Only the end action reads it once it is set.
Path uncommitted_replacement;

void remove_uncommitted_replacement() { DeleteFileA(uncommitted_replacement.c_str()); }

}  // namespace

void remove_replacement_at_end(const Path& replacement) {
  uncommitted_replacement = replacement;
  set_end_action(EndAction::remove_temporary_file, remove_uncommitted_replacement);
}

void keep_replacement() { set_end_action(EndAction::remove_temporary_file, nullptr); }

void remove_replacement_now() {
  remove_uncommitted_replacement();
  keep_replacement();
}

}  // namespace vxpack::runtime
