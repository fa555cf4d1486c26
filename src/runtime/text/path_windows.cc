#include "runtime/text/path.h"

namespace vxpack::runtime {

namespace {

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::size_t last_component_offset(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  if (separator != std::string_view::npos) return separator + 1;
  // "C:prog" names prog in drive C's current directory, "C:" alone that
  // directory; "C:/x" would be in its root.
  if (path.size() >= 2 && path[1] == ':' && is_drive_letter(path[0])) return 2;
  return 0;
}

}  // namespace vxpack::runtime
