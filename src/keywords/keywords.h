// The keywords after the base name and the flag byte they choose: the byte
// that tells the calculator shell what kind of program a group file holds.
// Pure code: no I/O, cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vxpack::keywords {

// A plain ZShell 4.0 program; each keyword given clears its own bit.
inline constexpr std::uint8_t kZShellFlagByte = 0xFD;
inline constexpr std::uint8_t kVeltrixBit = 0x20;   // "vx"
inline constexpr std::uint8_t kStartupBit = 0x40;   // "start"
inline constexpr std::uint8_t kShutdownBit = 0x80;  // "end"
// "lib": a value of its own, not built from the bits.
inline constexpr std::uint8_t kLibraryFlagByte = 0x66;

// The words that may hold keywords: arguments 2, 3 and 4 (empty when not
// given). The base name and anything from argument 5 on are never looked at.
struct KeywordArguments {
  std::string_view second;
  std::string_view third;
  std::string_view fourth;
};

// The flag byte for these arguments. Matches are exact and whole, capital
// and small letters distinct; "lib" counts only as argument 2, and then
// nothing else is looked at. Other words are passed over.
std::uint8_t read_flag_byte(const KeywordArguments& arguments);

// Whether the word at `place` of the command line (the base name is place
// 1) changes the flag byte where it stands, as read_flag_byte reads the
// words: "lib" as argument 2; "vx", "start" or "end" in places 2 to 4 where
// the same keyword stands in no earlier place, unless "lib" is argument 2.
// Any other word, a repeated keyword, any word after "lib" and any word
// from the fifth on change nothing. Apart from the reading, which stays
// silent: this tells the user which words were passed over.
bool changes_flag_byte(const KeywordArguments& arguments, std::size_t place);

// The keywords, as a note on the words that change nothing lists them.
inline constexpr std::string_view kKeywordList = "vx, lib, start, end";
inline constexpr std::string_view kLibraryKeyword = "lib";

// Whether `word` reads as `keyword` mistyped: the keyword in other letter
// case, or, letter case aside, one letter from it (a letter more, less or
// changed, or two neighbours swapped), two from "start". The keyword
// itself resembles itself.
bool resembles(std::string_view word, std::string_view keyword);

// For the word at `place` (2 to 4) that changes nothing there: the keyword
// it most likely stands for, the one it resembles most closely, where that
// keyword in its place would change the flag byte, the words before it
// taken as the keywords they stand for; empty where there is none, or the
// keyword would change nothing there either (lib past the second word, a
// keyword given already, any word after lib).
std::string_view meant_keyword(const KeywordArguments& arguments, std::size_t place);

// Whether the keywords can give `flag_byte`: one of the nine values.
bool is_flag_byte(std::uint8_t flag_byte);

// The keywords that give `flag_byte`, as they would follow the base name:
// "lib", or those of "vx start end" whose bits are cleared; empty for a
// plain ZShell 4.0 program and for a byte no keywords give.
std::string_view keywords_for(std::uint8_t flag_byte);

}  // namespace vxpack::keywords
