#include "keywords/keywords.h"

#include <algorithm>

namespace vxpack::keywords {

namespace {

bool any_is(const KeywordArguments& arguments, std::string_view keyword) {
  return arguments.second == keyword || arguments.third == keyword || arguments.fourth == keyword;
}

constexpr std::string_view kKeywords[] = {"vx", kLibraryKeyword, "start", "end"};
constexpr std::size_t kLongestKeyword = [] {
  std::size_t longest = 0;
  for (const std::string_view keyword : kKeywords) longest = std::max(longest, keyword.size());
  return longest;
}();
constexpr std::size_t kMostEdits = 2;

char lower_case(char letter) {
  return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

// The fewest letters put in, taken out, changed or swapped with a
// neighbour that turn `word` into `keyword`, letter case aside; more than
// kMostEdits where it takes more.
std::size_t edits_between(std::string_view word, std::string_view keyword) {
  const std::size_t longer = std::max(word.size(), keyword.size());
  // No keyword is longer than the room below; a longer one is no keyword.
  if (keyword.size() > kLongestKeyword) return kMostEdits + 1;
  if (longer - std::min(word.size(), keyword.size()) > kMostEdits) return kMostEdits + 1;
  // distance[i][j]: edits between the first i letters of the word and the
  // first j of the keyword.
  constexpr std::size_t kSide = kLongestKeyword + kMostEdits + 1;
  std::size_t distance[kSide][kSide];
  for (std::size_t i = 0; i <= word.size(); ++i) distance[i][0] = i;
  for (std::size_t j = 0; j <= keyword.size(); ++j) distance[0][j] = j;
  for (std::size_t i = 1; i <= word.size(); ++i) {
    for (std::size_t j = 1; j <= keyword.size(); ++j) {
      const bool same = lower_case(word[i - 1]) == keyword[j - 1];
      std::size_t best = std::min({distance[i - 1][j] + 1, distance[i][j - 1] + 1,
                                   distance[i - 1][j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && lower_case(word[i - 1]) == keyword[j - 2] &&
          lower_case(word[i - 2]) == keyword[j - 1]) {
        best = std::min(best, distance[i - 2][j - 2] + 1);
      }
      distance[i][j] = best;
    }
  }
  return distance[word.size()][keyword.size()];
}

// The word in place 2, 3 or 4.
std::string_view& word_at(KeywordArguments& arguments, std::size_t place) {
  return place == 2 ? arguments.second : place == 3 ? arguments.third : arguments.fourth;
}
std::string_view word_at(const KeywordArguments& arguments, std::size_t place) {
  return place == 2 ? arguments.second : place == 3 ? arguments.third : arguments.fourth;
}

// Two for a long keyword; one for a short one, whose two letters changed
// leave little of it ("b" is no lib).
std::size_t edits_allowed(std::string_view keyword) { return keyword.size() > 3 ? kMostEdits : 1; }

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

bool resembles(std::string_view word, std::string_view keyword) {
  return edits_between(word, keyword) <= edits_allowed(keyword);
}

namespace {

// The keyword `word` resembles most closely (the first of the closest),
// or none.
std::string_view nearest_keyword(std::string_view word) {
  std::string_view nearest;
  std::size_t nearest_edits = kMostEdits + 1;
  for (const std::string_view keyword : kKeywords) {
    const std::size_t edits = edits_between(word, keyword);
    if (edits <= edits_allowed(keyword) && edits < nearest_edits) {
      nearest = keyword;
      nearest_edits = edits;
    }
  }
  return nearest;
}

}  // namespace

std::string_view meant_keyword(const KeywordArguments& arguments, std::size_t place) {
  if (place < 2 || place > 4) return {};
  // The words before it taken as what they stand for, as a user who
  // followed the earlier lines would type them. A keyword that counts
  // stands for itself, and changes nothing put in its own place.
  KeywordArguments corrected = arguments;
  for (std::size_t at = 2; at <= place; ++at) {
    const std::string_view nearest = nearest_keyword(word_at(arguments, at));
    if (nearest.empty()) continue;
    KeywordArguments with_it = corrected;
    word_at(with_it, at) = nearest;
    if (read_flag_byte(with_it) == read_flag_byte(corrected)) continue;
    corrected = with_it;
    if (at == place) return nearest;
  }
  return {};
}

bool is_flag_byte(std::uint8_t flag_byte) {
  // 0xFD with any of the three keyword bits cleared, or the library value.
  constexpr std::uint8_t kKeywordBits = kVeltrixBit | kStartupBit | kShutdownBit;
  // Setting the three keyword bits again must give 0xFD: 0x5D | 0xE0 does, 0x5C | 0xE0 gives 0xFC
  // and is refused.
  return flag_byte == kLibraryFlagByte || (flag_byte | kKeywordBits) == kZShellFlagByte;
}

std::string_view keywords_for(std::uint8_t flag_byte) {
  if (!is_flag_byte(flag_byte)) return {};
  if (flag_byte == kLibraryFlagByte) return "lib";
  // Indexed by the cleared bits: vx 1, start 2, end 4.
  constexpr std::string_view kByClearedBits[] = {"",    "vx",     "start",     "vx start",
                                                 "end", "vx end", "start end", "vx start end"};
  // The cast drops the high bits that ~ sets after promotion to int, which would push the index
  // past the table. For 0x5D: 0xA2 >> 5 is 5, "vx end".
  const unsigned cleared = static_cast<std::uint8_t>(~flag_byte) >> 5;
  return kByClearedBits[cleared];
}

}  // namespace vxpack::keywords
