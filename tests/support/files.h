// The files around a run, the same on every platform the tests run on:
// a fresh directory per test, whole-file reads and writes, and a snapshot
// of a directory tree to show that a run changed nothing.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vxpack::testing {

// A fresh directory, removed with everything in it at the end of the scope.
// It is open to every user, so that a test that runs the program as another
// user can work in it too.
class TempDir {
 public:
  // Under `root`: by default the system's temporary directory (TMPDIR).
  explicit TempDir(const std::filesystem::path& root = std::filesystem::temp_directory_path());
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Throw std::runtime_error when the file cannot be read or written.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
// The names in `directory`, sorted.
std::vector<std::string> list_directory(const std::filesystem::path& directory);

// Everything under a directory: for each path relative to it, its kind,
// permission bits and, for a regular file, its bytes. Two snapshots are equal
// only when no file appeared, vanished or changed.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::filesystem::path& directory);

}  // namespace vxpack::testing
