#include "runtime/text/path.h"

namespace vxpack::runtime {

// A backslash is a byte like any other in a POSIX name.
std::size_t last_component_offset(std::string_view path) {
  const std::size_t separator = path.rfind('/');
  return separator == std::string_view::npos ? 0 : separator + 1;
}

}  // namespace vxpack::runtime
