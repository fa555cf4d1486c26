#include "runtime/path.h"

namespace vxpack::runtime {

// "C:" alone is the drive's current directory: "C:/x" would be its root.
bool ends_in_directory_separator(std::string_view directory) {
  if (directory.empty()) return false;
  const char last = directory.back();
  return last == '/' || last == '\\' || (directory.size() == 2 && last == ':');
}

}  // namespace vxpack::runtime
