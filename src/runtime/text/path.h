// A zero-terminated path in fixed storage: nothing is allocated. And how a
// path splits into its directory part and its last component, which
// differs by platform.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vxpack::runtime {

class Path {
 public:
  static constexpr std::size_t kCapacity = 1024;

  // `base` followed by `suffix`; false, and an empty path, when that does
  // not fit or holds a zero byte.
  bool assign(std::string_view base, std::string_view suffix);
  const char* c_str() const { return text_.data(); }
  bool empty() const { return text_[0] == '\0'; }

 private:
  std::array<char, kCapacity> text_{};
};

// Where the path's last component begins, by the platform's own rule: just
// after its last '/', on Windows also after its last '\\' or a drive's ':'
// ("C:prog"); 0 when it has none.
std::size_t last_component_offset(std::string_view path);

// The file's own name in its directory: empty for a path that ends in a
// separator.
inline std::string_view last_component(std::string_view path) {
  return path.substr(last_component_offset(path));
}

// Everything before the last component, its separator included: empty for
// a name in the current directory.
inline std::string_view directory_part(std::string_view path) {
  return path.substr(0, last_component_offset(path));
}

// Whether a file name written right after `directory` names a file in it,
// with no separator put between: `directory` ends in one ("out/"), or, on
// Windows, in a backslash or is a drive alone ("C:", its current
// directory).
inline bool ends_in_directory_separator(std::string_view directory) {
  return !directory.empty() && last_component_offset(directory) == directory.size();
}

}  // namespace vxpack::runtime
