// A zero-terminated path in fixed storage: nothing is allocated.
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
  // For a call that fills in the path's last characters (mkstemp).
  char* data() { return text_.data(); }
  bool empty() const { return text_[0] == '\0'; }

 private:
  std::array<char, kCapacity> text_{};
};

// Whether a file name written right after `directory` names a file in it,
// with no separator put between: `directory` ends in one ("out/"), or, on
// Windows, in a backslash or is a drive alone ("C:", its current
// directory).
bool ends_in_directory_separator(std::string_view directory);

}  // namespace vxpack::runtime
