#include "keywords/keywords.h"

namespace vxpack::keywords {

namespace {

bool any_is(const KeywordArguments& arguments, std::string_view keyword) {
  return arguments.second == keyword || arguments.third == keyword || arguments.fourth == keyword;
}

}  // namespace

std::uint8_t read_flag_byte(const KeywordArguments& arguments) {
  if (arguments.second == "lib") return kLibraryFlagByte;

  std::uint8_t flag_byte = kZShellFlagByte;
  if (any_is(arguments, "vx")) flag_byte &= ~kVeltrixBit;
  if (any_is(arguments, "start")) flag_byte &= ~kStartupBit;
  if (any_is(arguments, "end")) flag_byte &= ~kShutdownBit;
  return flag_byte;
}

bool changes_flag_byte(const KeywordArguments& arguments, std::size_t place) {
  const std::string_view in_places[] = {arguments.second, arguments.third, arguments.fourth};
  if (place < 2 || place > 4) return false;
  const std::string_view word = in_places[place - 2];
  if (place == 2 && word == "lib") return true;
  if (arguments.second == "lib") return false;
  if (word != "vx" && word != "start" && word != "end") return false;
  // The reading looks at places 2 to 4 in order, and the first match ends
  // its look: an earlier copy of the keyword took the bit already.
  for (std::size_t earlier = 2; earlier < place; ++earlier) {
    if (in_places[earlier - 2] == word) return false;
  }
  return true;
}

bool is_flag_byte(std::uint8_t flag_byte) {
  // 0xFD with any of the three keyword bits cleared, or the library value.
  constexpr std::uint8_t kKeywordBits = kVeltrixBit | kStartupBit | kShutdownBit;
  return flag_byte == kLibraryFlagByte || (flag_byte | kKeywordBits) == kZShellFlagByte;
}

std::string_view keywords_for(std::uint8_t flag_byte) {
  if (!is_flag_byte(flag_byte)) return {};
  if (flag_byte == kLibraryFlagByte) return "lib";
  // Indexed by the cleared bits: vx 1, start 2, end 4.
  constexpr std::string_view kByClearedBits[] = {"",    "vx",     "start",     "vx start",
                                                 "end", "vx end", "start end", "vx start end"};
  const unsigned cleared = static_cast<std::uint8_t>(~flag_byte) >> 5;
  return kByClearedBits[cleared];
}

}  // namespace vxpack::keywords
