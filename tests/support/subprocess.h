// Running the real vxpack binary from tests, and the files around it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vxpack::testing {

// The vxpack and vxinfo binaries under test.
const char* vxpack_binary();
const char* vxinfo_binary();

struct RunResult {
  int exit_status = -1;  // -1 when ended by a signal
  int signal = 0;        // the signal that ended it, else 0
  std::string standard_output;
  std::string standard_error;
};

struct RunOptions {
  std::filesystem::path directory = ".";
  // Extra "NAME=value" entries on top of the test's own environment.
  std::vector<std::string> environment;
  // Bytes fed to standard input; standard input is /dev/null when empty.
  std::string standard_input;
  // Runs the child as this user and group (needs root), when not -1.
  int user = -1;
  int group = -1;
  // Applied in the child before exec: RLIMIT_FSIZE in bytes, when not -1.
  long long file_size_limit = -1;
  std::chrono::seconds timeout{20};
};

// Runs `program` with `arguments` in a new session, so it has no
// controlling terminal, and waits for it. A child that outlives the timeout
// is killed (and the result says so by its signal).
RunResult run(const std::string& program, const std::vector<std::string>& arguments,
              const RunOptions& options = {});

inline RunResult run_vxpack(const std::vector<std::string>& arguments,
                            const RunOptions& options = {}) {
  return run(vxpack_binary(), arguments, options);
}

inline RunResult run_vxinfo(const std::vector<std::string>& arguments,
                            const RunOptions& options = {}) {
  return run(vxinfo_binary(), arguments, options);
}

// A fresh directory, removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
// The names in `directory`, sorted.
std::vector<std::string> list_directory(const std::filesystem::path& directory);

}  // namespace vxpack::testing
