// Command lines as the platform hands them over, in pieces, for the tests
// of the word splitting and of the keyword reading.
#pragma once

#include <string>
#include <vector>

namespace vxpack::testing {

// The pieces as Arguments takes them: pointers into `pieces`, which must
// outlive them.
inline std::vector<const char*> raw_pieces(const std::vector<std::string>& pieces) {
  std::vector<const char*> raw;
  for (const std::string& piece : pieces) raw.push_back(piece.c_str());
  return raw;
}

// The pieces for a failure message: each in brackets, bytes other than
// 0x21 to 0x7E as \xNN.
inline std::string shown(const std::vector<std::string>& pieces) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::string& piece : pieces) {
    text += '[';
    for (const char c : piece) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte > 0x20 && byte < 0x7F) {
        text += c;
      } else {
        text += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 15];
      }
    }
    text += ']';
  }
  return text;
}

}  // namespace vxpack::testing
