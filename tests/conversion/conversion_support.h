// What the conversion tests share: object files to feed the program, the
// group file it must write for them, and runs as a user without privileges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/subprocess.h"

namespace vxpack::testing::conversion {

// An object file: `title`, its zero byte, then `code_length` bytes of code
// that run through every byte value (zeros and 0xFF included), so that the
// sums wrap and zeros in the code must not be taken for the title's end.
std::string make_object(std::string_view title, std::size_t code_length);

// The TI-85 link file that must come out for a variable `name` holding
// `object` with `flag_byte`, laid out field by field from the format; the
// checksums are summed over the finished bytes, not kept as running sums,
// so this owes nothing to the program's own way of building them.
std::string expected_group_file(std::string_view name, std::string_view object,
                                std::uint8_t flag_byte);

// Offset of the flag byte in the group file of a name of `name_length` bytes.
constexpr std::size_t flag_byte_offset(std::size_t name_length) { return 66 + name_length; }

// Console text without a terminal: one entry per line, line ends removed.
std::vector<std::string> console_lines(const std::string& standard_error);

// What a run that succeeds writes to the console for an object of `size`
// bytes: the progress text as it stands at the end.
std::vector<std::string> done_lines(std::uint64_t size);

// Everything under a directory: for each path relative to it, its kind,
// permission bits and, for a regular file, its bytes. Two snapshots are equal
// only when no file appeared, vanished or changed.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::filesystem::path& directory);

// Makes `path` belong to the user that UnprivilegedRunner runs as.
void give_to_unprivileged_user(const std::filesystem::path& path);

// Runs `program` under the file-creation mask `mask` (set by a shell that
// then execs it).
RunResult run_with_umask(const std::string& program, unsigned mask,
                         const std::vector<std::string>& arguments, const RunOptions& options);

// Runs vxpack as a user without privileges. Under root that is nobody
// (uid and gid 65534) running a copy of the binary that this user can reach;
// otherwise the test's own user, who has no privileges to drop.
class UnprivilegedRunner {
 public:
  UnprivilegedRunner();
  int user() const;
  int group() const;
  const std::string& binary() const { return binary_; }
  // `options` with the user and group to run as.
  RunOptions as_user(RunOptions options) const;
  RunResult run(const std::vector<std::string>& arguments, const RunOptions& options) const {
    return testing::run(binary_, arguments, as_user(options));
  }

 private:
  bool as_root_;
  TempDir binary_directory_;
  std::string binary_;
};

}  // namespace vxpack::testing::conversion
