/*
 * Finds where the last component begins: 2 for "a/b", 0 for "b".
 */
#include "runtime/path_name.h"

namespace vxpack::runtime {

std::size_t last_component_offset(std::string_view path) {
  const std::size_t separator = path.rfind('/');
  return separator == std::string_view::npos ? 0 : separator + 1;
}

}  // namespace vxpack::runtime
