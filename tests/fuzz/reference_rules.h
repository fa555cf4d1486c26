// Second, independently written versions of the word splitting and of the
// keyword rules, against which the fuzz targets check the program's own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vxpack::fuzz {

// The nine flag bytes a keyword reading may give.
inline constexpr std::array<std::uint8_t, 9> kLegalFlagBytes = {0xFD, 0xDD, 0xBD, 0x7D, 0x9D,
                                                                0x5D, 0x3D, 0x1D, 0x66};

inline bool is_legal_flag_byte(std::uint8_t flag_byte) {
  for (std::uint8_t legal : kLegalFlagBytes) {
    if (legal == flag_byte) return true;
  }
  return false;
}

// The words of a command line handed over in `pieces`: the pieces joined
// by a blank, cut at every run of bytes 0x01 to 0x20.
inline std::vector<std::string> reference_words(std::span<const std::string> pieces) {
  std::string line;
  for (const std::string& piece : pieces) {
    line += piece.c_str();  // a piece ends at its first zero byte
    line += ' ';
  }
  std::string separators;
  for (int c = 0x01; c <= 0x20; ++c) separators += static_cast<char>(c);

  std::vector<std::string> words;
  std::size_t start = line.find_first_not_of(separators);
  while (start != std::string::npos) {
    const std::size_t end = line.find_first_of(separators, start);
    words.push_back(line.substr(start, end - start));
    start = line.find_first_not_of(separators, end);
  }
  return words;
}

// The flag byte for arguments 2, 3 and 4, by table: which of "vx", "start"
// and "end" stand among them, unless "lib" is argument 2.
inline std::uint8_t reference_flag_byte(std::string_view second, std::string_view third,
                                        std::string_view fourth) {
  if (second == "lib") return 0x66;
  const auto given = [&](std::string_view keyword) {
    return second == keyword || third == keyword || fourth == keyword;
  };
  // Indexed by [vx][start][end].
  constexpr std::uint8_t kByKeywords[2][2][2] = {{{0xFD, 0x7D}, {0xBD, 0x3D}},
                                                 {{0xDD, 0x5D}, {0x9D, 0x1D}}};
  return kByKeywords[given("vx")][given("start")][given("end")];
}

// The group file's limits: a variable name of 1 to 8 bytes (a TI-85
// name), a data section (n + S + 14 bytes) of at most 65535, a title of at
// most 255 bytes.
inline bool reference_variable_name_fits(std::uint64_t name_length) {
  return name_length >= 1 && name_length <= 8;
}
inline bool reference_object_fits(std::uint64_t name_length, std::uint64_t object_size) {
  // Written so that no sum can wrap.
  return name_length <= 65521 && object_size <= 65521 - name_length;
}
inline bool reference_title_fits(std::uint64_t title_length) { return title_length <= 255; }

}  // namespace vxpack::fuzz
