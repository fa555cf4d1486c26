#include "vxinfo/object_name.h"

#include <array>
#include <cstring>

namespace vxpack::vxinfo {

namespace {

bool same_letters(std::string_view text, std::string_view upper_case) {
  if (text.size() != upper_case.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c =
        text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    if (c != upper_case[i]) return false;
  }
  return true;
}

// COM and LPT take a digit, or a superscript one, two or three: as a byte of
// the Windows code pages (B9, B2, B3) or in UTF-8 (C2 B9, ...).
bool port_number(std::string_view text) {
  if (text.size() == 1) {
    const char c = text[0];
    return (c >= '0' && c <= '9') || c == '\xB9' || c == '\xB2' || c == '\xB3';
  }
  return text == "\xC2\xB9" || text == "\xC2\xB2" || text == "\xC2\xB3";
}

// Whether Windows opens a file of this name as a device: the name up to its
// first dot, blanks after it dropped, in any letter case, is a device's.
// "nul.obj" is the null device in every directory, "COM1 .x.obj" a serial
// port, so an object written there would go to the device.
bool names_windows_device(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (same_letters(stem, device)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view prefix = stem.substr(0, 3);
  return (same_letters(prefix, "COM") || same_letters(prefix, "LPT")) &&
         port_number(stem.substr(3));
}

}  // namespace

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
  // Refused on every system: the object may be copied to Windows later.
  if (names_windows_device(text)) return "it names a device on Windows";
  return {};
}

bool object_path(std::string_view directory, std::span<const std::uint8_t> name,
                 runtime::Path& path, std::string_view suffix) {
  std::array<char, runtime::Path::kCapacity> base{};
  const bool separate = !directory.empty() && !runtime::ends_in_directory_separator(directory);
  const std::size_t length = directory.size() + (separate ? 1 : 0) + name.size();
  if (length >= base.size()) return false;
  // An empty view may have no storage at all: only what there is is copied.
  if (!directory.empty()) std::memcpy(base.data(), directory.data(), directory.size());
  std::size_t at = directory.size();
  if (separate) base[at++] = '/';
  if (!name.empty()) std::memcpy(base.data() + at, name.data(), name.size());
  return path.assign({base.data(), length}, suffix);
}

}  // namespace vxpack::vxinfo
