/*
 * Carries out byte-stream reads, writes and a create-then-rename replacement over a FileSystem,
 * turning each error number it returns into one pending code. The first failure stays pending
 * until take_result_code() clears it, and later calls on an open handle still run meanwhile. A
 * replacement is created, written, closed and then committed; a pending error makes the commit do
 * nothing, so a failed write or close never reaches the target.
 */
#include "runtime/files.h"

#include <cerrno>

#include "runtime/process.h"
#include "runtime/replacement_removal.h"

namespace vxpack::runtime {

void File::fail(int system_error, Transfer transfer) {
  if (pending_error_ != kNoError) return;
  pending_error_ = error_code_for(system_error, transfer);
  pending_system_error_ = system_error;
}

// Sets no system error number, for failures that have none behind them.
void File::keep_first(int code) {
  if (pending_error_ == kNoError) pending_error_ = code;
}

bool File::usable() {
  if (handle_ >= 0) return true;
  keep_first(kErrorFileNotOpen);
  return false;
}

void File::open_for_reading(const char* path) {
  Handle handle = -1;
  if (const int error = file_system_.open_for_reading(path, handle)) {
    fail(error, Transfer::other);
    return;
  }
  std::uint64_t size = 0;
  if (const int error = file_system_.size(handle, size)) {
    file_system_.close(handle);
    fail(error, Transfer::other);
    return;
  }
  // Stored only once both calls have succeeded, so a failed open leaves the handle and size as
  // they were.
  handle_ = handle;
  size_ = size;
}

void File::create_replacement(const char* target) {
  refused_part_ = ReplacementPart::target;
  if (!target_.assign(target, "")) {
    fail(ENAMETOOLONG, Transfer::other);
    return;
  }
  // Held back so that the new file cannot be left behind between its making
  // and its registration for removal.
  EndSignalsHeld held;
  Handle handle = -1;
  if (const int error =
          file_system_.create_replacement(target, temporary_, handle, refused_part_)) {
    fail(error, Transfer::other);
    return;
  }
  remove_replacement_at_end(temporary_);
  replacement_registered_ = true;
  handle_ = handle;
}

// A return of 0 means the end, an empty `into` or a failure; only the pending error tells them
// apart.
std::size_t File::read_some(std::span<std::uint8_t> into) {
  if (!usable()) return 0;
  std::size_t count = 0;
  if (const int error = file_system_.read(handle_, into, count)) {
    fail(error, Transfer::reading);
    return 0;
  }
  return count;
}

void File::write_all(std::span<const std::uint8_t> from) {
  if (!usable()) return;
  while (!from.empty()) {
    std::size_t count = 0;
    if (const int error = file_system_.write(handle_, from, count)) {
      fail(error, Transfer::writing);
      return;
    }
    // Without this stop, a write that takes nothing would loop forever.
    if (count == 0) {
      keep_first(kErrorShortWrite);
      return;
    }
    // If 6 of 10 bytes went out, the next pass offers the remaining 4.
    from = from.subspan(count);
  }
}

void File::seek(std::uint64_t offset) {
  if (!usable()) return;
  if (const int error = file_system_.seek(handle_, offset)) fail(error, Transfer::other);
}

void File::close() {
  if (!usable()) return;
  const int error = file_system_.close(handle_);
  // Forgotten even when the close failed, so that the handle is not closed twice.
  handle_ = -1;
  // Only a file being written can lose data in its close.
  const bool written = !temporary_.empty();
  if (error) fail(error, written ? Transfer::writing : Transfer::reading);
}

void File::commit_replacement(ExistingFile existing) {
  if (pending_error_ != kNoError) return;
  const int error = existing == ExistingFile::keep
                        ? file_system_.rename_without_replacing(temporary_.c_str(), target_.c_str())
                        : file_system_.rename(temporary_.c_str(), target_.c_str());
  if (error != 0) {
    // The registration stands, so the new file is still removed by a discard or at the end.
    fail(error, Transfer::other);
    return;
  }
  keep_replacement();
  replacement_registered_ = false;
}

void File::discard_replacement() {
  if (handle_ >= 0) {
    file_system_.close(handle_);
    handle_ = -1;
  }
  if (!replacement_registered_) return;
  remove_replacement_now();
  replacement_registered_ = false;
}

int File::take_result_code() {
  const int code = pending_error_;
  pending_error_ = kNoError;
  pending_system_error_ = 0;
  return code;
}

}  // namespace vxpack::runtime
