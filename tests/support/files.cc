/*
 * Gives each test a scratch directory and the means to fill it, read it back and compare it before
 * and after a run. The constructor of TempDir keeps trying random names until it creates a
 * directory itself, and the destructor restores permissions before removing the tree. A snapshot
 * turns each entry into one line of text, so comparing two maps compares whole trees. Reading and
 * writing helpers throw on failure, while the destructor swallows every error.
 */
#include "support/files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace vxpack::testing {

namespace fs = std::filesystem;

namespace {

// Needs a status from symlink_status: one that follows links would report the target's kind and
// never "symlink".
std::string kind_of(const fs::file_status& status) {
  switch (status.type()) {
    case fs::file_type::regular:
      return "file";
    case fs::file_type::directory:
      return "directory";
    case fs::file_type::symlink:
      return "symlink";
    default:
      return "other";
  }
}

// A name no other test process picks at the same moment; a clash only means
// another try.
std::string unique_name() {
  static std::atomic<unsigned> made{0};
  static const unsigned long long seed =
      std::random_device{}() ^
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  // The counter gives each call in this process a different seed, even when threads call at once.
  std::mt19937_64 random(seed + made++);
  return "vxpack-test-" + std::to_string(random() % 100000000);
}

}  // namespace

TempDir::TempDir(const fs::path& root) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = root / unique_name();
    // False means the directory already existed, so another name is tried; other failures, such as
    // a missing root, throw at once.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      // Set explicitly because the process's umask may have removed bits at creation.
      fs::permissions(path_, fs::perms::all);
      return;
    }
  }
  throw std::runtime_error("cannot make a directory under " + root.string());
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back what a test may have taken away: write permission on a
  // directory, and on Windows the read-only mark of a file. Links are left
  // alone, so that nothing outside is touched.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    const fs::file_type type = it->symlink_status(ignored).type();
    if (type == fs::file_type::directory || type == fs::file_type::regular) {
      // Done before the iterator advances, since advancing is what opens this directory: one left
      // unreadable can then still be entered.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing brings out a late failure such as a full disk, which the stream's destructor would
  // hide. A failed open is caught here too, as the stream stays failed.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> list_directory(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

// An ordinary file with mode 0644 holding "abc" becomes "file mode 644 bytes abc". Times are not
// recorded, so rewriting the same bytes leaves the snapshot equal.
Snapshot snapshot(const fs::path& directory) {
  Snapshot entries;
  // A directory the test's user may not read is seen, not looked into.
  for (auto it = fs::recursive_directory_iterator(directory,
                                                  fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    const fs::file_status status = it->symlink_status();
    std::ostringstream description;
    description << kind_of(status) << " mode " << std::oct
                << static_cast<unsigned>(status.permissions());
    if (status.type() == fs::file_type::regular) {
      std::ifstream in(it->path(), std::ios::binary);
      if (in) {
        description << " bytes " << std::string(std::istreambuf_iterator<char>(in), {});
      } else {
        description << " unreadable";
      }
    }
    entries[fs::relative(it->path(), directory).generic_string()] = description.str();
  }
  return entries;
}

}  // namespace vxpack::testing
