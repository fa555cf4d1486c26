#include "runtime/path.h"

namespace vxpack::runtime {

// A backslash is a byte like any other in a POSIX name.
bool ends_in_directory_separator(std::string_view directory) {
  return !directory.empty() && directory.back() == '/';
}

}  // namespace vxpack::runtime
