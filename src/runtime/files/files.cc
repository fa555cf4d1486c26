#include "runtime/files/files.h"

#include <algorithm>
#include <cerrno>

#include "runtime/files/replacement_removal.h"
#include "runtime/process/process.h"

namespace vxpack::runtime {

void File::fail(int system_error, Transfer transfer) {
  if (pending_error_ != kNoError) return;
  pending_error_ = error_code_for(system_error, transfer);
  pending_system_error_ = system_error;
}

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
  const int error = file_system_.open_for_reading(path, handle);
  take_opened(error, handle);
}

void File::open_stream_for_reading(const char* path) {
  Handle handle = -1;
  const int error = file_system_.open_stream_for_reading(path, handle);
  take_opened(error, handle);
}

void File::open_standard_input() {
  Handle handle = -1;
  const int error = file_system_.open_standard_input(handle);
  take_opened(error, handle);
}

void File::take_opened(int error, Handle handle) {
  if (error != 0) {
    fail(error, Transfer::other);
    return;
  }
  std::uint64_t size = 0;
  if (const int size_error = file_system_.size(handle, size)) {
    file_system_.close(handle);
    fail(size_error, Transfer::other);
    return;
  }
  handle_ = handle;
  size_ = size;
}

void File::create_replacement(const char* target, ExistingFile existing, const File* source) {
  if (!target_.assign(target, "")) {
    fail(ENAMETOOLONG, Transfer::other);
    return;
  }
  existing_ = existing;
  // Held back so that the new file cannot be left behind, nor the target
  // left changed, between the making and the registration for undoing.
  EndSignalsHeld held;
  replacement_ = Replacement{};
  if (source != nullptr) replacement_.source = source->handle_;
  if (const int error = file_system_.create_replacement(target, existing, replacement_)) {
    fail(error, Transfer::other);
    return;
  }
  if (replacement_.in_place) {
    if (const int error = keep_old_content()) {
      file_system_.close(replacement_.file);
      release_directory();
      fail(error, Transfer::other);
      return;
    }
  } else {
    remove_replacement_at_end(replacement_);
  }
  replacement_registered_ = true;
  replacement_committed_ = false;
  handle_ = replacement_.file;
  position_ = written_end_ = 0;
}

int File::keep_old_content() {
  const Handle file = replacement_.file;
  std::uint64_t old_size = 0;
  if (const int error = file_system_.size(file, old_size)) return error;
  if (old_size > kMaxKeptContent) return EFBIG;
  const auto kept = kept_content().first(static_cast<std::size_t>(old_size));
  std::size_t length = 0;
  while (length < kept.size()) {
    std::size_t count = 0;
    if (const int error = file_system_.read(file, kept.subspan(length), count)) return error;
    // The file changed while it was read: what would be put back is not
    // what it held.
    if (count == 0) return EAGAIN;
    length += count;
  }
  if (const int error = file_system_.seek(file, 0)) return error;
  return restore_at_end(replacement_, target_.c_str(), length);
}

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
    note_replacement_changing();
    const int error = file_system_.write(handle_, from, count);
    // A failed write moved no byte.
    note_replacement_change_ended(error == 0 && count > 0);
    if (error != 0) {
      fail(error, Transfer::writing);
      return;
    }
    if (count == 0) {
      keep_first(kErrorShortWrite);
      return;
    }
    from = from.subspan(count);
    position_ += count;
    written_end_ = std::max(written_end_, position_);
  }
}

void File::seek(std::uint64_t offset) {
  if (!usable()) return;
  if (const int error = file_system_.seek(handle_, offset)) {
    fail(error, Transfer::other);
    return;
  }
  position_ = offset;
}

void File::close() {
  if (!usable()) return;
  const bool replacement = replacement_registered_;
  if (replacement && replacement_.in_place) {
    // The old content may have been longer than the new.
    note_replacement_changing();
    const int error = file_system_.truncate(handle_, written_end_);
    note_replacement_change_ended(error == 0);
    if (error != 0) fail(error, Transfer::writing);
  }
  if (replacement && pending_error_ == kNoError) {
    if (const int error = file_system_.flush(handle_)) fail(error, Transfer::writing);
  }
  const int error = file_system_.close(handle_);
  handle_ = -1;
  // An interrupted close has lost nothing: a replacement's content was
  // flushed before it, and a file only read has nothing to lose.
  if (error != 0 && error != EINTR) {
    fail(error, replacement ? Transfer::writing : Transfer::reading);
  }
}

void File::commit_replacement() {
  if (pending_error_ != kNoError) return;
  if (!replacement_.in_place) {
    const int error = existing_ == ExistingFile::keep
                          ? file_system_.rename_without_replacing(replacement_, target_.c_str())
                          : file_system_.rename(replacement_, target_.c_str());
    if (error != 0) {
      fail(error, Transfer::other);
      return;
    }
  }
  keep_replacement();
  replacement_registered_ = false;
  replacement_committed_ = true;
  // The new name on the disk too, so that the file is there after a power
  // cut; written in place, no name changed.
  if (!replacement_.in_place) {
    if (const int error = file_system_.flush(replacement_.directory)) {
      fail(error, Transfer::writing);
    }
  }
  release_directory();
}

Undoing File::discard_replacement() {
  if (handle_ >= 0) {
    file_system_.close(handle_);
    handle_ = -1;
  }
  Undoing undoing = Undoing::complete;
  if (replacement_registered_) {
    undoing = undo_replacement_now();
    replacement_registered_ = false;
  }
  release_directory();
  return undoing;
}

void File::release_directory() {
  if (replacement_.directory < 0) return;
  // Nothing rests on it any more: its close cannot lose anything.
  file_system_.close(replacement_.directory);
  replacement_.directory = -1;
}

int File::take_result_code() {
  const int code = pending_error_;
  pending_error_ = kNoError;
  pending_system_error_ = 0;
  return code;
}

}  // namespace vxpack::runtime
