// The replacement's removal on a POSIX system. The directory it was made in
// is held open, so that the replacement is still found when that directory
// is moved or renamed during the run.

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "runtime/process.h"
#include "runtime/replacement_removal.h"

namespace vxpack::runtime {

namespace {

// Only the signal-safe end action reads these once they are set.
Path uncommitted_replacement;
// The directory held, or -1 when it could not be opened (then the path is
// used), and the replacement's name within it.
int uncommitted_directory = -1;
const char* uncommitted_name = nullptr;

void hold_directory_of(const Path& replacement) {
  const char* path = replacement.c_str();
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

extern "C" void remove_uncommitted_replacement() {
  if (uncommitted_directory >= 0) {
    unlinkat(uncommitted_directory, uncommitted_name, 0);
  } else {
    unlink(uncommitted_replacement.c_str());
  }
}

}  // namespace

void remove_replacement_at_end(const Path& replacement) {
  uncommitted_replacement = replacement;
  hold_directory_of(uncommitted_replacement);
  set_end_action(EndAction::remove_temporary_file, remove_uncommitted_replacement);
}

void keep_replacement() {
  set_end_action(EndAction::remove_temporary_file, nullptr);
  if (uncommitted_directory >= 0) ::close(uncommitted_directory);
  uncommitted_directory = -1;
}

void remove_replacement_now() {
  remove_uncommitted_replacement();
  keep_replacement();
}

}  // namespace vxpack::runtime
