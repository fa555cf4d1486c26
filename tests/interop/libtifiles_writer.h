// TI-85 files written by libtifiles' own writer, for tests of readers: files
// that nothing of this project wrote; and what libtifiles' reader makes of a
// file, as a second opinion.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

// A TI-85 memory backup: its three sections and the memory address of its
// header.
struct LibraryBackup {
  std::string sections[3] = {"abc", "de", "fghi"};
  std::uint16_t memory_address = 0x1234;
};

// The device bytes of TI's flash files that libtifiles names (its
// DEVICE_TYPE_ values), each with the calculator it stands for.
struct LibraryFlashDevice {
  std::uint8_t byte;
  std::string calculator;  // "TI-83 Plus", "TI-89", ...
};
std::vector<LibraryFlashDevice> flash_devices_of_libtifiles();

// Writes a TI-85 backup with the comment "backup". Throws when libtifiles
// fails.
void write_backup_with_libtifiles(const std::filesystem::path& path,
                                  const LibraryBackup& backup = {});

// The backup libtifiles reads from `path`, or nothing where it refuses the
// file.
std::optional<LibraryBackup> read_backup_with_libtifiles(const std::filesystem::path& path);

// The variables libtifiles reads from the TI-85 file at `path`, or nothing
// where it refuses the file.
std::optional<std::vector<LibraryVariable>> read_variables_with_libtifiles(
    const std::filesystem::path& path);

// libtifiles' name for a TI-85 variable type ("STR"), empty where it has
// none.
std::string libtifiles_type_name(std::uint8_t type);

}  // namespace vxpack::testing
