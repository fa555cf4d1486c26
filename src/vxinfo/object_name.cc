#include "vxinfo/object_name.h"

#include <array>
#include <cstring>

namespace vxpack::vxinfo {

std::string_view unsafe_name_reason(std::span<const std::uint8_t> name) {
  const std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
  if (text.empty()) return "it is empty";
  if (text == "." || text == "..") return "it names a directory";
  for (const std::uint8_t byte : name) {
    switch (byte) {
      case '/':
        return "it holds '/'";
      case '\\':
        return "it holds '\\'";
      case ':':
        return "it holds ':'";
      case 0x00:
        return "it holds a zero byte";
      default:
        if (byte < 0x20) return "it holds a control byte";
    }
  }
  return {};
}

bool object_path(std::string_view directory, std::span<const std::uint8_t> name,
                 runtime::Path& path) {
  std::array<char, runtime::Path::kCapacity> base{};
  const bool separate = !directory.empty() && directory.back() != '/';
  const std::size_t length = directory.size() + (separate ? 1 : 0) + name.size();
  if (length >= base.size()) return false;
  // An empty view may have no storage at all: only what there is is copied.
  if (!directory.empty()) std::memcpy(base.data(), directory.data(), directory.size());
  std::size_t at = directory.size();
  if (separate) base[at++] = '/';
  if (!name.empty()) std::memcpy(base.data() + at, name.data(), name.size());
  return path.assign({base.data(), length}, kObjectSuffix);
}

}  // namespace vxpack::vxinfo
