#include "support/objects.h"

#include <algorithm>
#include <string>

namespace vxpack::testing {

std::string make_object(std::string_view title, std::size_t code_length) {
  std::string object(title);
  object.push_back('\0');
  // Steps of 7 through the byte values: every value comes up, in an order
  // that is no simple run.
  for (std::size_t i = 0; i < code_length; ++i) {
    object.push_back(static_cast<char>((i * 7 + 0xC9) & 0xFF));
  }
  return object;
}

std::string object_of_size(std::size_t size, std::string_view title) {
  if (size == 0) return {};
  const std::string_view kept = title.substr(0, std::min(title.size(), size - 1));
  return make_object(kept, size - kept.size() - 1);
}

std::string from_hex(std::string_view text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    bytes += static_cast<char>(std::stoi(std::string(text.substr(at, 2)), nullptr, 16));
    at += 2;
  }
  return bytes;
}

}  // namespace vxpack::testing
