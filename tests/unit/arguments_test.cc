// Splitting the command line into words, byte for byte.
#include "runtime/text/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/command_line_pieces.h"

namespace vxpack {
namespace {

// Feeds command lines, cut into pieces, to runtime::Arguments and checks the words that come out.
// A case pairs the pieces with the words expected from them; expect_words splits the pieces and
// compares the count and every word. The table test covers chosen layouts, while the byte test
// puts a single byte between two letters.
struct SplitCase {
  std::vector<std::string> pieces;
  std::vector<std::string> words;
};

// Every word in order, its count, and empty words on either side.
void expect_words(const runtime::Arguments& arguments, const std::vector<std::string>& words) {
  EXPECT_EQ(arguments.count(), words.size());
  for (std::size_t number = 1; number <= words.size(); ++number) {
    EXPECT_EQ(arguments.word(number), words[number - 1]) << "word " << number;
  }
  EXPECT_EQ(arguments.word(0), "");
  EXPECT_EQ(arguments.word(words.size() + 1), "");
  EXPECT_EQ(arguments.word(words.size() + 7), "");
}

void expect_words(const std::vector<std::string>& pieces, const std::vector<std::string>& words) {
  SCOPED_TRACE(testing::shown(pieces));
  const std::vector<const char*> raw = testing::raw_pieces(pieces);
  expect_words(runtime::Arguments(raw), words);
}

TEST(Arguments, SplitsPiecesIntoWords) {
  const SplitCase cases[] = {
      {{}, {}},
      {{"demo"}, {"demo"}},
      {{"demo", "vx", "start", "end", "more"}, {"demo", "vx", "start", "end", "more"}},
      {{"a b"}, {"a", "b"}},
      {{" "}, {}},
      {{""}, {}},
      {{"", "x", ""}, {"x"}},
      {{"   ", "\t"}, {}},
      {{"  lead", "trail  ", "mid   dle"}, {"lead", "trail", "mid", "dle"}},
      {{"a", "b c", "d"}, {"a", "b", "c", "d"}},
      // No quoting of any kind.
      {{"\"a b\""}, {"\"a", "b\""}},
      {{"'a b'"}, {"'a", "b'"}},
      {{"a\\ b"}, {"a\\", "b"}},
      // Control characters separate, DEL and everything above it do not.
      {{"a\tb\nc\rd\x01"
        "e\x1F"
        "f"},
       {"a", "b", "c", "d", "e", "f"}},
      {{"a\x7F"
        "b"},
       {"a\x7F"
        "b"}},
      {{"!"}, {"!"}},
      {{"\xE9t\xE9", "\x80\xFF", "na\xEFve"}, {"\xE9t\xE9", "\x80\xFF", "na\xEFve"}},
      {{"\xA0"
        "a\xA0"},
       {"\xA0"
        "a\xA0"}},
  };
  for (const SplitCase& c : cases) expect_words(c.pieces, c.words);
}

TEST(Arguments, EveryByteUpTo0x20SeparatesAndNoOtherDoes) {
  // Starts at 1 because a zero byte would end the C string that raw_pieces hands over.
  for (int byte = 1; byte <= 0xFF; ++byte) {
    // Bytes from 0x80 up turn negative where char is signed, so a splitter comparing plain chars
    // with 0x20 would wrongly separate there.
    const std::string piece = std::string("x") + static_cast<char>(byte) + "y";
    if (byte <= 0x20) {
      expect_words({piece}, {"x", "y"});
    } else {
      expect_words({piece}, {piece});
    }
  }
}

// A form's fields are words as they stand: nothing splits them, and an
// empty field is an empty word that keeps the places of those after it.
TEST(Arguments, WholeWordsAreTakenAsTheyStand) {
  const SplitCase cases[] = {
      {{}, {}},
      {{"demo", "vx"}, {"demo", "vx"}},
      {{"", "vx", "start"}, {"", "vx", "start"}},
      {{"my prog", "end"}, {"my prog", "end"}},
      {{" ", "\t"}, {" ", "\t"}},
      {{"a\x01"
        "b",
        "\xE9t\xE9"},
       {"a\x01"
        "b",
        "\xE9t\xE9"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(testing::shown(c.pieces));
    const std::vector<const char*> raw = testing::raw_pieces(c.pieces);
    expect_words(runtime::Arguments::of_whole_words(raw), c.words);
  }
}

}  // namespace
}  // namespace vxpack
