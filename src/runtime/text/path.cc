/*
 * Joins two strings in the path's own buffer, emptied first so a refusal leaves no old path.
 */
#include "runtime/text/path.h"

#include <cstring>

namespace vxpack::runtime {

bool Path::assign(std::string_view base, std::string_view suffix) {
  text_[0] = '\0';
  // The terminator needs a byte: 1023 fit, 1024 do not.
  if (base.size() + suffix.size() >= kCapacity) return false;
  if (base.find('\0') != std::string_view::npos) return false;
  std::memcpy(text_.data(), base.data(), base.size());
  std::memcpy(text_.data() + base.size(), suffix.data(), suffix.size());
  text_[base.size() + suffix.size()] = '\0';
  return true;
}

}  // namespace vxpack::runtime
