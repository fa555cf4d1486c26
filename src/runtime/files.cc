#include "runtime/files.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#define unlink _unlink
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "runtime/process.h"

namespace vxpack::runtime {

namespace {

// The replacement not yet committed, for the end action to remove. Only the
// signal-safe end action reads it once it is set.
Path uncommitted_replacement;

#ifndef _WIN32
// The directory it was made in, held open so that the replacement is still
// found when that directory is moved or renamed during the run; -1 when it
// could not be opened (then the path is used).
int uncommitted_directory = -1;
const char* uncommitted_name = nullptr;

void hold_directory_of_replacement() {
  const char* path = uncommitted_replacement.c_str();
  const char* slash = std::strrchr(path, '/');
  Path directory;
  if (slash == nullptr) {
    directory.assign(".", "");
  } else {
    directory.assign({path, slash == path ? 1 : static_cast<std::size_t>(slash - path)}, "");
  }
#ifdef O_PATH
  constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  uncommitted_directory = ::open(directory.c_str(), kDirectoryFlags);
  uncommitted_name = slash == nullptr ? path : slash + 1;
}

void release_directory_of_replacement() {
  if (uncommitted_directory >= 0) ::close(uncommitted_directory);
  uncommitted_directory = -1;
}
#endif

extern "C" void remove_uncommitted_replacement() {
#ifndef _WIN32
  if (uncommitted_directory >= 0) {
    unlinkat(uncommitted_directory, uncommitted_name, 0);
    return;
  }
#endif
  unlink(uncommitted_replacement.c_str());
}

}  // namespace

bool Path::assign(std::string_view base, std::string_view suffix) {
  text_[0] = '\0';
  if (base.size() + suffix.size() >= kCapacity) return false;
  if (base.find('\0') != std::string_view::npos) return false;
  std::memcpy(text_.data(), base.data(), base.size());
  std::memcpy(text_.data() + base.size(), suffix.data(), suffix.size());
  text_[base.size() + suffix.size()] = '\0';
  return true;
}

std::size_t Path::size() const { return std::strlen(text_.data()); }

void File::fail(int system_error, Transfer transfer) {
  if (pending_error_ != kNoError) return;
  pending_error_ = error_code_for(system_error, transfer);
  pending_system_error_ = system_error;
}

bool File::usable() {
  if (handle_ >= 0) return true;
  if (pending_error_ == kNoError) pending_error_ = kErrorFileNotOpen;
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
  handle_ = handle;
  size_ = size;
}

void File::create_replacement(const char* target) {
  if (!target_.assign(target, "")) {
    fail(ENAMETOOLONG, Transfer::other);
    return;
  }
  // Held back so that the new file cannot be left behind between its making
  // and its registration for removal.
  EndSignalsHeld held;
  Handle handle = -1;
  if (const int error = file_system_.create_replacement(target, temporary_, handle)) {
    fail(error, Transfer::other);
    return;
  }
  uncommitted_replacement = temporary_;
#ifndef _WIN32
  hold_directory_of_replacement();
#endif
  set_end_action(EndAction::remove_temporary_file, remove_uncommitted_replacement);
  replacement_registered_ = true;
  handle_ = handle;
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
    if (const int error = file_system_.write(handle_, from, count)) {
      fail(error, Transfer::writing);
      return;
    }
    if (count == 0) {
      pending_error_ = kErrorShortWrite;
      return;
    }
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
  handle_ = -1;
  // Only a file being written can lose data in its close.
  const bool written = temporary_.c_str()[0] != '\0';
  if (error) fail(error, written ? Transfer::writing : Transfer::reading);
}

void File::commit_replacement(ExistingFile existing) {
  if (pending_error_ != kNoError) return;
  const int error = existing == ExistingFile::keep
                        ? file_system_.rename_without_replacing(temporary_.c_str(), target_.c_str())
                        : file_system_.rename(temporary_.c_str(), target_.c_str());
  if (error != 0) {
    fail(error, Transfer::other);
    return;
  }
  set_end_action(EndAction::remove_temporary_file, nullptr);
  replacement_registered_ = false;
#ifndef _WIN32
  release_directory_of_replacement();
#endif
}

void File::discard_replacement() {
  if (handle_ >= 0) {
    file_system_.close(handle_);
    handle_ = -1;
  }
  if (!replacement_registered_) return;
  // Removed before the end action is cleared: a signal in between finds it
  // gone, never left behind.
  remove_uncommitted_replacement();
  set_end_action(EndAction::remove_temporary_file, nullptr);
  replacement_registered_ = false;
#ifndef _WIN32
  release_directory_of_replacement();
#endif
}

int File::take_result_code() {
  const int code = pending_error_;
  pending_error_ = kNoError;
  pending_system_error_ = 0;
  return code;
}

}  // namespace vxpack::runtime
