// The file system in the browser: the page's files, held in memory. The
// page knows no directories, permissions or links, and a run's files are its
// own: so a replacement is always a new file beside its target, put in place
// by a rename, and never a file written in place.

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "runtime/files/file_system.h"
#include "runtime/process/browser_web.h"

namespace vxpack::runtime {

namespace {

// The directory every file is in: nothing to open, flush or close.
constexpr Handle kPageDirectory = 0;

int system_error_of(int answer) {
  switch (answer) {
    case kBrowserNoSuchFile:
      return ENOENT;
    case kBrowserFileExists:
      return EEXIST;
    default:
      return EBADF;
  }
}

// A call's answer: 0, or the system error for a failure.
int error_of(int answer) { return answer < 0 ? system_error_of(answer) : 0; }

class PageFileSystem final : public FileSystem {
 public:
  int open_for_reading(const char* path, Handle& handle) override {
    const int answer = vxpack_browser_open(path);
    if (answer < 0) return system_error_of(answer);
    handle = answer;
    return 0;
  }

  // The page's files are all there when the run starts: none waits for a
  // writer.
  int open_stream_for_reading(const char* path, Handle& handle) override {
    return open_for_reading(path, handle);
  }

  int open_standard_input(Handle& handle) override {
    handle = vxpack_browser_open_standard_input();
    return 0;
  }

  int create_replacement(const char* target, ExistingFile existing,
                         Replacement& replacement) override {
    if (existing == ExistingFile::keep && vxpack_browser_exists(target) != 0) return EEXIST;
    // A name beside the target that no file has yet: TARGET.new-0, -1, ...
    for (unsigned attempt = 0;; ++attempt) {
      char suffix[16] = ".new-";
      const auto digits = std::to_chars(suffix + 5, suffix + sizeof suffix, attempt);
      Path temporary;
      if (!temporary.assign(target, {suffix, static_cast<std::size_t>(digits.ptr - suffix)})) {
        return ENAMETOOLONG;
      }
      const int answer = vxpack_browser_create(temporary.c_str());
      if (answer == kBrowserFileExists) continue;
      if (answer < 0) return system_error_of(answer);
      replacement.directory = kPageDirectory;
      replacement.file = answer;
      replacement.temporary = temporary;
      replacement.in_place = false;
      return 0;
    }
  }

  int read(Handle handle, std::span<std::uint8_t> into, std::size_t& count) override {
    const int answer = vxpack_browser_read(handle, into.data(), into.size());
    if (answer < 0) return system_error_of(answer);
    count = static_cast<std::size_t>(answer);
    return 0;
  }

  int write(Handle handle, std::span<const std::uint8_t> from, std::size_t& count) override {
    const int answer = vxpack_browser_write(handle, from.data(), from.size());
    if (answer < 0) return system_error_of(answer);
    count = static_cast<std::size_t>(answer);
    return 0;
  }

  int seek(Handle handle, std::uint64_t offset) override {
    return error_of(vxpack_browser_seek(handle, static_cast<double>(offset)));
  }

  int size(Handle handle, std::uint64_t& size) override {
    const double answer = vxpack_browser_size(handle);
    if (answer < 0) return system_error_of(static_cast<int>(answer));
    size = static_cast<std::uint64_t>(answer);
    return 0;
  }

  int truncate(Handle handle, std::uint64_t length) override {
    return error_of(vxpack_browser_truncate(handle, static_cast<double>(length)));
  }

  // What is written is where it will stay: in the page's memory.
  int flush(Handle) override { return 0; }

  int close(Handle handle) override {
    if (handle == kPageDirectory) return 0;
    return error_of(vxpack_browser_close(handle));
  }

  int rename(const Replacement& replacement, const char* target) override {
    return error_of(vxpack_browser_rename(replacement.temporary.c_str(), target, 1));
  }

  int rename_without_replacing(const Replacement& replacement, const char* target) override {
    return error_of(vxpack_browser_rename(replacement.temporary.c_str(), target, 0));
  }

  // The page's files are all in its one directory.
  int make_directory(const char*) override { return ENOTSUP; }

  // A name is a file of its own: the page's names are exact.
  int identify(const char* path, FileIdentity& identity) override {
    if (vxpack_browser_exists(path) == 0) return ENOENT;
    // FNV-1a of the name.
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (const char* c = path; *c != '\0'; ++c) {
      hash = (hash ^ static_cast<unsigned char>(*c)) * 0x100000001B3u;
    }
    // The hash stands for the size and the time too, which the page's
    // files do not tell apart.
    identity = FileIdentity{0, hash, hash, static_cast<std::int64_t>(hash)};
    return 0;
  }
};

}  // namespace

FileSystem& system_file_system() {
  static PageFileSystem page_files;
  return page_files;
}

}  // namespace vxpack::runtime
