// Undoing a replacement not yet committed, however the process ends: a new
// file is removed, a file written in place gets its old content back. An end
// action (process.h) of the platform's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/file_system.h"

namespace vxpack::runtime {

// The most a file written in place may hold before the run: room for the
// largest TI-85 link file (65,592 bytes) with plenty to spare.
inline constexpr std::size_t kMaxKeptContent = 128 * 1024;

// Fixed storage for the old content of a file written in place:
// kMaxKeptContent bytes (a larger file is refused before it is read).
std::span<std::uint8_t> kept_content();

// From here on, however the process ends, the new file of `replacement`
// (just made, and held by the replacement's directory) is removed. Call it
// with the end signals held, so that nothing can slip in between the making
// and this.
void remove_replacement_at_end(const Replacement& replacement);

// From here on, however the process ends, the file written in place (open
// as `file`, which may be closed before the end) gets back the first
// `length` bytes of kept_content() as its whole content, flushed to the
// disk. Call it before the file's first write. Returns 0, or the system's
// error when the file cannot be kept for that.
int restore_at_end(Handle file, std::size_t length);

// The replacement has been committed: it is neither removed nor restored.
void keep_replacement();

// The replacement is given up: it is removed or restored now, before it is
// no longer undone at the end, so that a signal in between never leaves it.
void undo_replacement_now();

}  // namespace vxpack::runtime
