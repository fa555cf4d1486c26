// The file system on Windows, through the Win32 file calls. A file's handle
// travels as an int: Windows keeps kernel handles within 32 bits so that
// 32-bit and 64-bit processes can share them, and HandleToLong and
// LongToHandle are the sanctioned way there and back.

#include <windows.h>

// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "runtime/file_system.h"
#include "runtime/path.h"
#include "runtime/system_errors_windows.h"

namespace vxpack::runtime {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE to_windows(Handle handle) { return LongToHandle(handle); }

// The attributes a replacement takes over from the file it replaces, so
// that a hidden group file stays hidden.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// "." and eight letters or digits from the system's random source (40
// bits): the replacement's name cannot be guessed ahead.
bool random_suffix(std::array<char, 10>& suffix) {
  constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::array<unsigned char, 8> random{};
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random.data(), random.size(),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return false;
  }
  suffix[0] = '.';
  for (std::size_t i = 0; i < random.size(); ++i) suffix[i + 1] = kAlphabet[random[i] % 32];
  suffix[9] = '\0';
  return true;
}

bool is_directory(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether one of the directories `path` goes through is a file.
bool passes_through_a_file(std::string_view path) {
  Path prefix;
  for (std::string_view rest = path; !rest.empty();) {
    rest = directory_part(rest);
    // "sub\" is looked at as "sub"; a drive or the root alone is no file.
    while (!rest.empty() && (rest.back() == '\\' || rest.back() == '/')) rest.remove_suffix(1);
    if (rest.empty() || rest.back() == ':') break;
    if (!prefix.assign(rest, "")) break;
    const DWORD attributes = GetFileAttributesA(prefix.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  return false;
}

// The error of a failed open of `path`, told as a POSIX system tells it,
// for the message that says why. Windows refuses to open a directory as a
// file with "access denied", and says "path not found" both where a
// directory of the path is missing and where it is a file.
int open_error(const char* path) {
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED && is_directory(path)) return EISDIR;
  if (error == ERROR_PATH_NOT_FOUND) return passes_through_a_file(path) ? ENOTDIR : ENOENT;
  return system_error_for_windows_error(error);
}

class WindowsFileSystem final : public FileSystem {
 public:
  int open_for_reading(const char* path, Handle& handle) override {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened.
    const HANDLE file = CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return open_error(path);
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CloseHandle(file);
      return EISDIR;
    }
    handle = HandleToLong(file);
    return 0;
  }

  int create_replacement(const char* target, Path& temporary, Handle& handle,
                         ReplacementPart& refused) override {
    // Refused where a plain create of `target` would be: an existing file
    // that cannot be opened for writing (read-only, a directory, in use).
    // The read-only mark is looked at as well: an administrator's open (or
    // Wine's, run as root) may ignore it.
    refused = ReplacementPart::target;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    const HANDLE probe = CreateFileA(target, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION information;
      const bool known = GetFileInformationByHandle(probe, &information) != 0;
      CloseHandle(probe);
      if (!known) return last_windows_error();
      if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
      if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
      if ((information.dwFileAttributes & kKeptAttributes) != 0) {
        attributes = information.dwFileAttributes & kKeptAttributes;
      }
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
      return open_error(target);
    }

    // A name already taken is tried again under another; anything else is
    // the answer a create would get.
    refused = ReplacementPart::directory;
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      std::array<char, 10> suffix;
      if (!random_suffix(suffix)) return EIO;
      if (!temporary.assign(target, suffix.data())) {
        refused = ReplacementPart::target;
        return ENAMETOOLONG;
      }
      // Shared for deleting: the end action removes it however the run
      // ends, while it may still be open.
      const HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                      CREATE_NEW, attributes, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        handle = HandleToLong(file);
        return 0;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        return system_error_for_windows_error(error);
      }
    }
    return EEXIST;
  }

  int read(Handle handle, std::span<std::uint8_t> into, std::size_t& count) override {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
    DWORD got = 0;
    if (!ReadFile(to_windows(handle), into.data(), wanted, &got, nullptr)) {
      // The writer of a pipe has gone: that is its end.
      if (GetLastError() != ERROR_BROKEN_PIPE && GetLastError() != ERROR_HANDLE_EOF) {
        return last_windows_error();
      }
      got = 0;
    }
    count = got;
    return 0;
  }

  int write(Handle handle, std::span<const std::uint8_t> from, std::size_t& count) override {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(from.size(), 1u << 30));
    DWORD put = 0;
    if (!WriteFile(to_windows(handle), from.data(), wanted, &put, nullptr)) {
      return last_windows_error();
    }
    count = put;
    return 0;
  }

  int seek(Handle handle, std::uint64_t offset) override {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(to_windows(handle), distance, nullptr, FILE_BEGIN)
               ? 0
               : last_windows_error();
  }

  int size(Handle handle, std::uint64_t& size) override {
    // Only a disk file has bytes to convert; a pipe or a device has none.
    if (GetFileType(to_windows(handle)) != FILE_TYPE_DISK) {
      size = 0;
      return 0;
    }
    LARGE_INTEGER found;
    if (!GetFileSizeEx(to_windows(handle), &found)) return last_windows_error();
    size = static_cast<std::uint64_t>(found.QuadPart);
    return 0;
  }

  int close(Handle handle) override {
    return CloseHandle(to_windows(handle)) ? 0 : last_windows_error();
  }

  int rename(const char* from, const char* to) override {
    // Through to the disk before it returns: once the run says Done, the
    // new group file is there.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : last_windows_error();
  }

  int rename_without_replacing(const char* from, const char* to) override {
    // Without MOVEFILE_REPLACE_EXISTING an existing `to` is refused.
    return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) ? 0 : last_windows_error();
  }
};

}  // namespace

FileSystem& system_file_system() {
  static WindowsFileSystem file_system;
  return file_system;
}

}  // namespace vxpack::runtime
