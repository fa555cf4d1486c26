// A reader of TI-85 link files that hold one string variable, written apart
// from the program's own layout code: it finds every part through the file's
// length fields and checks that they, the check byte and the file checksum
// agree with the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vxpack::fuzz {

struct DecodedGroupFile {
  std::string name;
  std::uint8_t flag_byte = 0;
  std::uint8_t title_length = 0;
  std::vector<std::uint8_t> object;
  std::uint8_t check_byte = 0;
  std::uint16_t file_checksum = 0;
};

struct DecodeResult {
  DecodedGroupFile file;
  // Empty when the file is whole and consistent, else what is wrong.
  std::string error;
};

DecodeResult decode_group_file(std::span<const std::uint8_t> bytes);

// The number of bytes before the object's first zero byte, or nullopt when
// it holds none.
std::optional<std::size_t> title_length_of(std::span<const std::uint8_t> object);

}  // namespace vxpack::fuzz
