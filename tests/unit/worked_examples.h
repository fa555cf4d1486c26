// Three group files worked out by hand, byte for byte, with the inputs that
// give them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "group_file_reader.h"

namespace vxpack::testing {

// "16 00 08" -> the three bytes.
inline std::string from_hex(std::string_view text) {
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

struct WorkedExample {
  std::string label;
  std::string name;
  std::string object;
  std::vector<std::string> keywords;
  std::uint8_t flag_byte;
  // The sum of the data-section bytes before the string content.
  std::uint16_t entry_sum;
  std::string file;
};

inline std::vector<WorkedExample> worked_examples() {
  const std::string start(kGroupFileStart);
  return {
      {"demo",
       "demo",
       from_hex("48 69 00 C9"),
       {},
       0xFD,
       0x01D9,
       start + from_hex("16 00  08 00  0A 00  0C  04  64 65 6D 6F  0A 00  08 00"
                        "  00  FD  02  48 69 00 C9  7C  CE 04")},
      {"demo as a library",
       "demo",
       from_hex("48 69 00 C9"),
       {"lib"},
       0x66,
       0x01D9,
       start + from_hex("16 00  08 00  0A 00  0C  04  64 65 6D 6F  0A 00  08 00"
                        "  00  66  02  48 69 00 C9  7C  37 04")},
      {"single zero byte",
       "demo",
       from_hex("00"),
       {},
       0xFD,
       0x01D0,
       start + from_hex("13 00  08 00  07 00  0C  04  64 65 6D 6F  07 00  05 00"
                        "  00  FD  00  00  00  CD 02")},
  };
}

}  // namespace vxpack::testing
