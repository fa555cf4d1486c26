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
#include <string_view>

#include "runtime/files/file_system.h"
#include "runtime/files/system_errors_windows.h"
#include "runtime/process/error_codes.h"
#include "runtime/text/path.h"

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

// The directory a target is in, as a path to open: what comes before its
// last separator ("/", "\\", or a drive's ":"), else the current one.
bool directory_of(const char* target, Path& directory) {
  std::string_view path(target);
  const std::size_t separator = path.find_last_of("/\\:");
  if (separator == std::string_view::npos) return directory.assign(".", "");
  // "C:x" is in the current directory of drive C, "\x" and "C:\x" in a root.
  if (path[separator] == ':') return directory.assign(path.substr(0, separator + 1), ".");
  const bool root = separator == 0 || path[separator - 1] == ':';
  return directory.assign(path.substr(0, root ? separator + 1 : separator), "");
}

// Whether the directory at `path` is still the one held: the same file on
// the same volume.
bool still_held(HANDLE directory, const char* path) {
  BY_HANDLE_FILE_INFORMATION held, found;
  if (!GetFileInformationByHandle(directory, &held)) return false;
  const HANDLE at_path = CreateFileA(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (at_path == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(at_path, &found) != 0;
  CloseHandle(at_path);
  return known && held.dwVolumeSerialNumber == found.dwVolumeSerialNumber &&
         held.nFileIndexHigh == found.nFileIndexHigh && held.nFileIndexLow == found.nFileIndexLow;
}

// Whether `path` names a device ("NUL", "COM1.85g"), which Windows finds
// by name in any directory.
bool names_a_device(const char* path) {
  std::array<char, MAX_PATH> full;
  const DWORD length =
      GetFullPathNameA(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
  return length >= 4 && length < full.size() && std::string_view(full.data(), 4) == "\\\\.\\";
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

// The Windows error `error` of a failed open or look at `path`, told as a
// POSIX system tells it, for the message that says why. Windows refuses to
// open a directory as a file with "access denied", and says "path not
// found" both where a directory of the path is missing and where it is a
// file.
int path_error(const char* path, DWORD error) {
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
    if (file == INVALID_HANDLE_VALUE) return path_error(path, GetLastError());
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CloseHandle(file);
      return EISDIR;
    }
    handle = HandleToLong(file);
    return 0;
  }

  // Reads of a pipe wait for its bytes on Windows anyway.
  int open_stream_for_reading(const char* path, Handle& handle) override {
    return open_for_reading(path, handle);
  }

  int open_standard_input(Handle& handle) override {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return EBADF;
    HANDLE own = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return last_windows_error();
    }
    handle = HandleToLong(own);
    return 0;
  }

  int create_replacement(const char* target, ExistingFile existing,
                         Replacement& replacement) override {
    replacement.refused_on = CreateSubject::target;
    Path directory_path;
    if (!directory_of(target, directory_path)) return ENAMETOOLONG;
    // Its attributes only: enough to know it again, and to tell it from a
    // file.
    const HANDLE directory =
        CreateFileA(directory_path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) {
      replacement.refused_on = CreateSubject::directory;
      return last_windows_error();
    }
    if (const int error = make_replacement(target, existing, replacement)) {
      CloseHandle(directory);
      return error;
    }
    replacement.directory = HandleToLong(directory);
    return 0;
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

  int truncate(Handle handle, std::uint64_t length) override {
    if (const int error = seek(handle, length)) return error;
    return SetEndOfFile(to_windows(handle)) ? 0 : last_windows_error();
  }

  int flush(Handle handle) override {
    // A directory's names are written through by the rename itself
    // (MOVEFILE_WRITE_THROUGH).
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(to_windows(handle), &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return 0;
    }
    return FlushFileBuffers(to_windows(handle)) ? 0 : last_windows_error();
  }

  int close(Handle handle) override {
    return CloseHandle(to_windows(handle)) ? 0 : last_windows_error();
  }

  int rename(const Replacement& replacement, const char* target) override {
    // Through to the disk before it returns: once the run says Done, the
    // new group file is there.
    return commit(replacement, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }

  int rename_without_replacing(const Replacement& replacement, const char* target) override {
    // Without MOVEFILE_REPLACE_EXISTING an existing `to` is refused.
    return commit(replacement, target, MOVEFILE_WRITE_THROUGH);
  }

  int make_directory(const char* path) override {
    return CreateDirectoryA(path, nullptr) ? 0 : path_error(path, GetLastError());
  }

  int identify(const char* path, FileIdentity& identity) override {
    // Its attributes only, a link itself rather than what it leads to.
    const HANDLE file =
        CreateFileA(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path_error(path, GetLastError());
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    const int error = known ? 0 : last_windows_error();
    CloseHandle(file);
    if (!known) return error;
    const auto joined = [](DWORD high, DWORD low) {
      return static_cast<std::uint64_t>(high) << 32 | low;
    };
    identity.device = information.dwVolumeSerialNumber;
    identity.number = joined(information.nFileIndexHigh, information.nFileIndexLow);
    identity.size = joined(information.nFileSizeHigh, information.nFileSizeLow);
    // In units of 100 ns.
    identity.modified =
        static_cast<std::int64_t>(joined(information.ftLastWriteTime.dwHighDateTime,
                                         information.ftLastWriteTime.dwLowDateTime) *
                                  100);
    return 0;
  }

 private:
  static int make_replacement(const char* target, ExistingFile existing, Replacement& replacement) {
    // Decided from the target's attributes; an existing file is opened
    // only to learn whether another program holds it against writing.
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    const DWORD found = GetFileAttributesA(target);
    const DWORD why_not_found = found == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_SUCCESS;
    const bool device = names_a_device(target);
    if (found != INVALID_FILE_ATTRIBUTES || device) {
      // Never opened, so never written.
      if (device) return kNotARegularFile;
      // Refused as such even where an existing file is to be kept, since no
      // replacement could take their place. The read-only mark is looked
      // at as well: an administrator's open (or Wine's, run as root) may
      // ignore it.
      if ((found & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
      if ((found & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
      if (existing == ExistingFile::keep) return EEXIST;
      const HANDLE probe = CreateFileA(target, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
      if (probe == INVALID_HANDLE_VALUE) return last_windows_error();
      CloseHandle(probe);
      if ((found & kKeptAttributes) != 0) attributes = found & kKeptAttributes;
    } else if (why_not_found != ERROR_FILE_NOT_FOUND) {
      return path_error(target, why_not_found);
    }

    // A name already taken is tried again under another; anything else is
    // the answer a create would get.
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      std::array<char, 10> suffix;
      if (!random_suffix(suffix)) return EIO;
      if (!replacement.temporary.assign(target, suffix.data())) return ENAMETOOLONG;
      // Shared for deleting: the end action removes it however the run
      // ends, while it may still be open.
      const HANDLE file = CreateFileA(replacement.temporary.c_str(), GENERIC_WRITE, kShareAll,
                                      nullptr, CREATE_NEW, attributes, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        replacement.file = HandleToLong(file);
        return 0;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        replacement.refused_on = CreateSubject::directory;
        return system_error_for_windows_error(error);
      }
    }
    return EEXIST;
  }

  static int commit(const Replacement& replacement, const char* target, DWORD flags) {
    // The directory at the path must be the one the file was written in:
    // else the path names another file. The move is then the one point of
    // decision: once made, the new file stands in the place of the old one,
    // wherever its directory goes next.
    Path directory_path;
    if (!directory_of(target, directory_path)) return ENAMETOOLONG;
    const HANDLE directory = to_windows(replacement.directory);
    if (!still_held(directory, directory_path.c_str())) return ENOENT;
    return MoveFileExA(replacement.temporary.c_str(), target, flags) ? 0 : last_windows_error();
  }
};

}  // namespace

FileSystem& system_file_system() {
  static WindowsFileSystem file_system;
  return file_system;
}

}  // namespace vxpack::runtime
