// Fuzzes the splitting of the command line into words, the words taken
// whole, and the flag byte and the words that change nothing read from them.
// The input is the command line after the program's name as the platform
// hands it over: pieces ended by zero bytes.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/reference_rules.h"
#include "keywords/keywords.h"
#include "runtime/text/arguments.h"

namespace {

using namespace vxpack;
using fuzz::expect;

// word(i) walks the line from its start, so checking every word of a long
// line is slow: beyond the first few only the middle and the last word are
// looked at.
constexpr std::size_t kWordsCheckedInFull = 16;

// Copies each piece without its ending zero byte. A zero byte at the very end closes the last
// piece and opens no further one: "a\0\0b\0" gives "a", "" and "b", while an empty input gives no
// piece at all.
std::vector<std::string> split_into_pieces(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> pieces;
  if (size == 0) return pieces;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\0', start);
    // Without a further zero byte, end is npos; the count is then larger than what is left, and
    // substr cuts it at the end of the text.
    pieces.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos || end + 1 == text.size()) break;
    start = end + 1;
  }
  return pieces;
}

// Compares addresses, not contents: a word must be a view into the very strings whose pointers
// were handed to Arguments, so pieces must not be copied or changed in between.
bool lies_within_a_piece(std::string_view word, const std::vector<std::string>& pieces) {
  return std::any_of(pieces.begin(), pieces.end(), [&](const std::string& piece) {
    return word.data() >= piece.data() && word.data() + word.size() <= piece.data() + piece.size();
  });
}

// Words are numbered from 1, and number must not exceed the size of expected_words, which is
// indexed here unchecked.
void check_word(const runtime::Arguments& arguments, std::size_t number,
                const std::vector<std::string>& expected_words,
                const std::vector<std::string>& pieces) {
  const std::string_view word = arguments.word(number);
  expect(!word.empty(), "a word within the count is empty");
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass for
  // separators.
  expect(std::none_of(word.begin(), word.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= 0x20; }),
         "a word holds a separator byte");
  expect(lies_within_a_piece(word, pieces), "a word is not a part of one piece");
  expect(word == expected_words[number - 1], "word differs from the reference split");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> pieces = split_into_pieces(data, size);
  std::vector<const char*> argv;
  for (const std::string& piece : pieces) argv.push_back(piece.c_str());
  const runtime::Arguments arguments(argv);

  const auto expected_words = fuzz::reference_words(pieces);
  expect(arguments.count() == expected_words.size(), "word count");

  const std::size_t count = arguments.count();
  for (std::size_t number = 1; number <= std::min(count, kWordsCheckedInFull); ++number) {
    check_word(arguments, number, expected_words, pieces);
  }
  if (count > kWordsCheckedInFull) {
    check_word(arguments, count / 2 + 1, expected_words, pieces);
    check_word(arguments, count, expected_words, pieces);
  }

  for (std::size_t past :
       {std::size_t{0}, count + 1, count + 2, std::numeric_limits<std::size_t>::max()}) {
    expect(arguments.word(past).empty(), "a word past the end is not empty");
  }

  // Taken whole, as a form's fields are, each piece is a word as it stands.
  const auto whole = runtime::Arguments::of_whole_words(argv);
  expect(whole.count() == pieces.size(), "whole words: count");
  for (std::size_t number = 1; number <= std::min(pieces.size(), kWordsCheckedInFull); ++number) {
    expect(whole.word(number) == pieces[number - 1], "whole words: a word is not its piece");
  }
  expect(whole.word(0).empty() && whole.word(pieces.size() + 1).empty(),
         "whole words: a word past the end is not empty");

  const auto word = [&](std::size_t number) {
    return number <= expected_words.size() ? std::string_view(expected_words[number - 1])
                                           : std::string_view();
  };
  const std::uint8_t flag_byte =
      keywords::read_flag_byte({arguments.word(2), arguments.word(3), arguments.word(4)});
  expect(fuzz::is_legal_flag_byte(flag_byte), "flag byte outside the nine values");
  expect(flag_byte == fuzz::reference_flag_byte(word(2), word(3), word(4)),
         "flag byte differs from the keyword rules");

  // The words the run names as changing nothing can go: with an empty word
  // (no keyword) in their places the rules give the same byte, and with one
  // in the place of any other word as well, another byte.
  const keywords::KeywordArguments places{word(2), word(3), word(4)};
  std::string_view kept[3] = {word(2), word(3), word(4)};
  for (std::size_t place = 2; place <= 4; ++place) {
    if (!keywords::changes_flag_byte(places, place)) kept[place - 2] = {};
  }
  expect(fuzz::reference_flag_byte(kept[0], kept[1], kept[2]) == flag_byte,
         "a word named as changing nothing changes the flag byte");
  for (std::size_t place = 2; place <= 4; ++place) {
    if (!keywords::changes_flag_byte(places, place)) continue;
    std::string_view without[3] = {kept[0], kept[1], kept[2]};
    without[place - 2] = {};
    expect(fuzz::reference_flag_byte(without[0], without[1], without[2]) != flag_byte,
           "a word not named as changing nothing could go");
  }
  for (std::size_t place : {std::size_t{1}, std::size_t{5}, count + 1}) {
    expect(!keywords::changes_flag_byte(places, place), "a word outside 2 to 4 changes the byte");
  }
  return 0;
}
