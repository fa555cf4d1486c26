// A path's last component and its directory part, by the platform's own
// rule: after the last '/' on POSIX systems; on Windows after the last '/'
// or '\', or after a drive's ':' ("C:prog"). Pure code.
#pragma once

#include <cstddef>
#include <string_view>

namespace vxpack::runtime {

// Where the path's last component begins: just after its last directory
// separator, or 0 when it has none.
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

}  // namespace vxpack::runtime
