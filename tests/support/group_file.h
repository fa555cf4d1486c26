// The group file as the tests know it, written apart from the program's
// builder from the file's layout alone, so that each can be checked against
// the other: the bytes a file must hold for an input, and a reading of a
// file back into its fields that checks each one against the bytes
// themselves (every length field, the title length, the check byte and the
// file checksum).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vxpack::testing {

struct GroupFileFields {
  std::string name;
  std::uint8_t flag_byte = 0;
  std::uint8_t title_length = 0;
  std::string object;  // the object file as stored, title included
  std::uint8_t check_byte = 0;
  std::uint16_t file_checksum = 0;  // as stored
};

struct GroupFileReading {
  // Filled in as far as the bytes allow.
  GroupFileFields fields;
  // Each thing that disagrees with the layout, in words; empty for a sound
  // file.
  std::vector<std::string> problems;
};

// The 53 bytes every group file starts with: signature and comment.
inline constexpr char kGroupFileStartBytes[] =
    "**TI85**\x1A\x0C\0Machine code stored as a string.    VX 1.0";
inline constexpr std::string_view kGroupFileStart{kGroupFileStartBytes,
                                                  sizeof kGroupFileStartBytes - 1};

// The TI-85 link file that must come out for a variable `name` holding
// `object` (which has a zero byte within its first 256) with `flag_byte`,
// laid out field by field; the checksums are summed over the finished
// bytes, not kept as running sums.
std::string expected_group_file(std::string_view name, std::string_view object,
                                std::uint8_t flag_byte);

// Reads `bytes`, a whole group file. The object's size is taken from the
// file's length, so a file with bytes missing or added shows up as length
// fields that disagree.
GroupFileReading read_group_file(std::string_view bytes);

// The bytes before the object's first zero byte, or -1 when it has none.
int title_length_of(std::string_view object);

// Whether `flag` is one of the values the keywords give: 0xFD with any of
// the bits 0x20, 0x40, 0x80 cleared, or the library value 0x66.
bool is_keyword_flag_byte(std::uint8_t flag);

}  // namespace vxpack::testing
