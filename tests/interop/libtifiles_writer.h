// TI-85 files written by libtifiles' own writer, for tests of readers: files
// that nothing of this project wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vxpack::testing {

struct LibraryVariable {
  std::string name;  // 1 to 8 bytes: libtifiles takes no other
  std::uint8_t type = 0;
  std::string data;  // the variable data as the link file holds it
};

// Writes a TI-85 link file holding `variables`, in order; the comment is
// what libtifiles makes of `comment`. Throws when libtifiles fails.
void write_link_file_with_libtifiles(const std::filesystem::path& path,
                                     const std::vector<LibraryVariable>& variables,
                                     std::string_view comment);

// Writes a TI-85 backup of three small memory parts.
void write_backup_with_libtifiles(const std::filesystem::path& path);

// libtifiles' name for a TI-85 variable type ("STR"), empty where it has
// none.
std::string libtifiles_type_name(std::uint8_t type);

}  // namespace vxpack::testing
