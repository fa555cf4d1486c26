/*
 * Builds object bytes and the results expected for them, records directory contents, and launches
 * programs under a chosen mask or user. The expected link file grows from the inside out, since
 * each outer layer stores lengths or a sum of the finished inner one. Both
 * give_to_unprivileged_user and UnprivilegedRunner test for effective user id 0 before switching
 * to kNobody, so file ownership and the running user agree.
 */
#include "conversion/conversion_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace vxpack::testing::conversion {

namespace fs = std::filesystem;

namespace {

constexpr int kNobody = 65534;

// Low byte first: 0x1234 is appended as 0x34, 0x12. Bits above the sixteenth are dropped.
void append_word(std::string& to, std::size_t value) {
  to.push_back(static_cast<char>(value & 0xFF));
  to.push_back(static_cast<char>((value >> 8) & 0xFF));
}

unsigned byte_sum(std::string_view bytes) {
  unsigned sum = 0;
  // Without the cast, a platform with signed char would add 0xFF as -1.
  for (char c : bytes) sum += static_cast<unsigned char>(c);
  return sum;
}

std::string kind_of(const fs::file_status& status) {
  switch (status.type()) {
    case fs::file_type::regular: return "file";
    case fs::file_type::directory: return "directory";
    case fs::file_type::symlink: return "symlink";
    default: return "other";
  }
}

}  // namespace

std::string make_object(std::string_view title, std::size_t code_length) {
  std::string object(title);
  object.push_back('\0');
  // Steps of 7 through the byte values: every value comes up, in an order
  // that is no simple run.
  for (std::size_t i = 0; i < code_length; ++i) object.push_back(static_cast<char>((i * 7 + 0xC9) & 0xFF));
  return object;
}

std::string expected_group_file(std::string_view name, std::string_view object,
                                std::uint8_t flag_byte) {
  // The object must hold a zero byte; without one, find returns npos and the length byte below
  // becomes 0xFF.
  const std::size_t title_length = object.find('\0');

  std::string content;  // the string variable's bytes
  content.push_back('\0');
  content.push_back(static_cast<char>(flag_byte));
  content.push_back(static_cast<char>(title_length));
  content.append(object);
  // From the title length through the last object byte.
  content.push_back(static_cast<char>(byte_sum(std::string_view(content).substr(2)) & 0xFF));

  std::string entry;  // the data section: the one variable entry
  // Counts what lies between this word and the repeated length: a two-byte word, two single bytes
  // and the name. For "prog" that is 8.
  append_word(entry, name.size() + 4);
  // The extra 2 covers the content's own length word, appended just before the content.
  append_word(entry, content.size() + 2);
  entry.push_back('\x0C');
  entry.push_back(static_cast<char>(name.size()));
  entry.append(name);
  append_word(entry, content.size() + 2);
  append_word(entry, content.size());
  entry.append(content);

  // The header takes 10 + 1 + 42 bytes and the size word 2, so the entry starts at 55. The flag
  // byte follows 11 more bytes plus the name, which gives the 66 in flag_byte_offset.
  std::string file("**TI85**\x1A\x0C", 10);
  file.push_back('\0');
  file.append("Machine code stored as a string.    VX 1.0");
  append_word(file, entry.size());
  file.append(entry);
  // Header bytes and the size word stay out of this sum.
  append_word(file, byte_sum(entry) & 0xFFFF);
  return file;
}

std::vector<std::string> console_lines(const std::string& standard_error) {
  std::vector<std::string> lines;
  std::istringstream in(standard_error);
  // A final line without a line end still counts, while a trailing line end adds no empty entry.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> done_lines(std::uint64_t size) {
  const std::string count = std::to_string(size);
  return {"Files opened", count + "/" + count + " bytes copied", "Writing checksum. . .", "Done."};
}

Snapshot snapshot(const fs::path& directory) {
  Snapshot entries;
  for (auto it = fs::recursive_directory_iterator(directory); it != fs::recursive_directory_iterator(); ++it) {
    // Describes a symlink itself, so a dangling one is recorded too.
    const fs::file_status status = it->symlink_status();
    std::ostringstream description;
    description << kind_of(status) << " mode " << std::oct << static_cast<unsigned>(status.permissions());
    if (status.type() == fs::file_type::regular) {
      std::ifstream in(it->path(), std::ios::binary);
      if (in) {
        description << " bytes " << std::string(std::istreambuf_iterator<char>(in), {});
      } else {
        // Recorded instead of failing, so a file whose readability changes makes the snapshots
        // differ.
        description << " unreadable";
      }
    }
    entries[fs::relative(it->path(), directory).string()] = description.str();
  }
  return entries;
}

RunResult run_with_umask(const std::string& program, unsigned mask,
                         const std::vector<std::string>& arguments, const RunOptions& options) {
  std::ostringstream script;
  // The shell takes the program as $0 and the rest as "$@", so arguments with spaces stay whole.
  // Through exec, the exit status or signal is the program's own.
  script << "umask " << std::oct << mask << " && exec \"$0\" \"$@\"";
  std::vector<std::string> words{"-c", script.str(), program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return run("/bin/sh", words, options);
}

UnprivilegedRunner::UnprivilegedRunner() : as_root_(geteuid() == 0) {
  if (!as_root_) {
    binary_ = vxpack_binary();
    return;
  }
  // The build tree may lie where nobody cannot reach it; a temporary
  // directory is open to everyone.
  const fs::path copy = binary_directory_ / "vxpack";
  fs::copy_file(vxpack_binary(), copy);
  // Replaces the whole mode with 0755, whatever bits the copied binary had.
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  binary_ = copy.string();
}

void give_to_unprivileged_user(const fs::path& path) {
  if (geteuid() != 0) return;
  // lchown changes a symlink rather than its target.
  if (lchown(path.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("cannot chown " + path.string());
}

int UnprivilegedRunner::user() const { return as_root_ ? kNobody : static_cast<int>(getuid()); }
int UnprivilegedRunner::group() const { return as_root_ ? kNobody : static_cast<int>(getgid()); }

RunOptions UnprivilegedRunner::as_user(RunOptions options) const {
  if (as_root_) {
    options.user = kNobody;
    options.group = kNobody;
  }
  return options;
}

}  // namespace vxpack::testing::conversion
