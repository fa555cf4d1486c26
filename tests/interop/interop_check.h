// Checks a group file the way other TI software will see it: libtifiles must
// read it as a TI-85 file holding exactly one string variable, with the given
// name and a content that wraps the given object bytes, and the file checksum
// must hold. Every field is also read back independently
// (support/group_file.h), because libtifiles does not check all of them.
//
// libtifiles reads only variable names of 1 to 8 bytes: use such names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxpack::testing {

// The problems found in `group_file` (the bytes of a whole .85g file), in
// words; empty when the file is sound and holds `name` and `object`. With a
// `flag_byte` the string content must carry that one; without, any value the
// keywords can give.
std::vector<std::string> interop_check(std::string_view group_file, std::string_view name,
                                       std::string_view object,
                                       std::optional<std::uint8_t> flag_byte = std::nullopt);

// The same for the file at `path`.
std::vector<std::string> interop_check_file(const std::filesystem::path& path,
                                            std::string_view name, std::string_view object,
                                            std::optional<std::uint8_t> flag_byte = std::nullopt);

// Only what libtifiles reads: model, variable count, type, name, data and its
// own checksum against the stored one.
std::vector<std::string> libtifiles_check(std::string_view group_file, std::string_view name,
                                          std::string_view object,
                                          std::optional<std::uint8_t> flag_byte = std::nullopt);

}  // namespace vxpack::testing
