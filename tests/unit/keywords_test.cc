// The flag byte chosen by the words of a command line, read the way the
// conversion run reads them.
#include "keywords/keywords.h"

#include <gtest/gtest.h>

#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "runtime/text/arguments.h"
#include "unit/command_line_pieces.h"

namespace vxpack {
namespace {

// A command line as a run reads it: `pieces` is what follows the
// program's name, the base name first; `places`, the words in the places
// keywords count in.
struct ReadCommandLine {
  explicit ReadCommandLine(const std::vector<std::string>& pieces)
      : raw(testing::raw_pieces(pieces)),
        arguments(raw),
        places{arguments.word(2), arguments.word(3), arguments.word(4)} {}
  std::vector<const char*> raw;
  runtime::Arguments arguments;
  keywords::KeywordArguments places;
};

std::uint8_t flag_byte_for(const std::vector<std::string>& pieces) {
  return keywords::read_flag_byte(ReadCommandLine(pieces).places);
}

// Every command line of the base name "prog" and `count` words, each drawn
// from `words`, handed to `check` in turn.
template <typename Check>
void for_each_command_line(std::span<const std::string> words, std::size_t count, Check check) {
  std::size_t lines = 1;
  for (std::size_t i = 0; i < count; ++i) lines *= words.size();
  for (std::size_t code = 0; code < lines; ++code) {
    std::vector<std::string> pieces{"prog"};
    for (std::size_t rest = code, i = 0; i < count; ++i, rest /= words.size()) {
      pieces.push_back(words[rest % words.size()]);
    }
    SCOPED_TRACE(testing::shown(pieces));
    check(pieces);
  }
}

struct FlagCase {
  std::vector<std::string> pieces;
  std::uint8_t flag_byte;
};

TEST(Keywords, FlagByteForEachCommandLine) {
  const FlagCase cases[] = {
      // No keyword, each keyword alone, each pair.
      {{"prog"}, 0xFD},
      {{"prog", "vx"}, 0xDD},
      {{"prog", "start"}, 0xBD},
      {{"prog", "end"}, 0x7D},
      {{"prog", "lib"}, 0x66},
      {{"prog", "vx", "start"}, 0x9D},
      {{"prog", "vx", "end"}, 0x5D},
      {{"prog", "start", "end"}, 0x3D},
      // The usage screen's examples.
      {{"contrast", "start", "end"}, 0x3D},
      {{"lib1", "lib"}, 0x66},
      {{"example1", "vx"}, 0xDD},
      // Any order.
      {{"prog", "end", "start"}, 0x3D},
      {{"prog", "vx", "start", "end"}, 0x1D},
      {{"prog", "vx", "end", "start"}, 0x1D},
      {{"prog", "start", "vx", "end"}, 0x1D},
      {{"prog", "start", "end", "vx"}, 0x1D},
      {{"prog", "end", "vx", "start"}, 0x1D},
      {{"prog", "end", "start", "vx"}, 0x1D},
      // "lib" as argument 2 overrides whatever follows.
      {{"prog", "lib", "vx"}, 0x66},
      {{"prog", "lib", "start"}, 0x66},
      {{"prog", "lib", "end"}, 0x66},
      {{"prog", "lib", "start", "end"}, 0x66},
      // "lib" further on is any other word.
      {{"prog", "vx", "lib"}, 0xDD},
      {{"prog", "other", "lib"}, 0xFD},
      {{"prog", "other", "word", "lib"}, 0xFD},
      {{"prog", "start", "other", "lib"}, 0xBD},
      // Each keyword as argument 4, behind two other words.
      {{"prog", "one", "two", "vx"}, 0xDD},
      {{"prog", "one", "two", "start"}, 0xBD},
      {{"prog", "one", "two", "end"}, 0x7D},
      // A word that is no keyword before one that is.
      {{"prog", "other", "end"}, 0x7D},
      // Repeats count once.
      {{"prog", "end", "end"}, 0x7D},
      {{"prog", "vx", "vx", "vx"}, 0xDD},
      {{"prog", "start", "start", "end"}, 0x3D},
      // From argument 5 on nothing is looked at.
      {{"prog", "one", "two", "three", "end"}, 0xFD},
      {{"prog", "one", "two", "three", "vx", "start"}, 0xFD},
      {{"prog", "vx", "two", "three", "end"}, 0xDD},
      // Exact, whole and case-sensitive.
      {{"prog", "Lib"}, 0xFD},
      {{"prog", "LIB"}, 0xFD},
      {{"prog", "VX"}, 0xFD},
      {{"prog", "vX"}, 0xFD},
      {{"prog", "Start"}, 0xFD},
      {{"prog", "END"}, 0xFD},
      {{"prog", "vx1"}, 0xFD},
      {{"prog", "end,"}, 0xFD},
      {{"prog", "lib2"}, 0xFD},
      {{"prog", "starts"}, 0xFD},
      {{"prog", "v"}, 0xFD},
      {{"prog", "star"}, 0xFD},
      {{"prog", "tart"}, 0xFD},
      {{"prog", "en"}, 0xFD},
      {{"prog", "li"}, 0xFD},
      {{"prog", "\"vx\""}, 0xFD},
      // The base name is never a keyword.
      {{"lib"}, 0xFD},
      {{"vx"}, 0xFD},
      {{"end", "vx"}, 0xDD},
      {{"start", "end"}, 0x7D},
      {{"lib", "start"}, 0xBD},
      // Words come from the pieces as split, whatever the pieces.
      {{"prog vx", "start"}, 0x9D},
      {{"prog\tend"}, 0x7D},
      {{" prog  lib vx "}, 0x66},
      {{"prog", "", "vx"}, 0xDD},
      {{"prog", "vx\x01"}, 0xDD},
      {{"prog", "vx\x7F"}, 0xFD},
      {{"prog one two", "three end"}, 0xFD},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(testing::shown(c.pieces));
    EXPECT_EQ(flag_byte_for(c.pieces), c.flag_byte);
  }
}

// The words of `pieces` after the base name that change nothing where they
// stand, in order.
std::vector<std::string> ignored_words(const std::vector<std::string>& pieces) {
  const ReadCommandLine line(pieces);
  std::vector<std::string> ignored;
  for (std::size_t place = 2; place <= line.arguments.count(); ++place) {
    if (!keywords::changes_flag_byte(line.places, place)) {
      ignored.emplace_back(line.arguments.word(place));
    }
  }
  return ignored;
}

TEST(Keywords, WordsThatChangeNothingWhereTheyStand) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> ignored;
  };
  const Case cases[] = {
      {{"prog"}, {}},
      {{"prog", "vx", "start", "end"}, {}},
      {{"prog", "end", "vx"}, {}},
      {{"prog", "lib"}, {}},
      // Not a keyword, letter case included.
      {{"prog", "VX"}, {"VX"}},
      {{"prog", "--quiet"}, {"--quiet"}},
      {{"prog", "hello"}, {"hello"}},
      {{"prog", "Lib", "start"}, {"Lib"}},
      // A keyword with no effect where it stands: "lib" after the second
      // word, any word after "lib", a keyword given again.
      {{"prog", "vx", "lib"}, {"lib"}},
      {{"prog", "lib", "vx"}, {"vx"}},
      {{"prog", "lib", "lib", "end"}, {"lib", "end"}},
      {{"prog", "end", "end"}, {"end"}},
      {{"prog", "vx", "x", "vx"}, {"x", "vx"}},
      {{"prog", "start", "start", "start"}, {"start", "start"}},
      // Any word from the fifth on.
      {{"prog", "a", "b", "c", "end"}, {"a", "b", "c", "end"}},
      {{"prog", "vx", "start", "end", "lib", "vx"}, {"lib", "vx"}},
      // The base name is never one of them.
      {{"VX"}, {}},
      {{"lib", "lib"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::shown(c.pieces));
    EXPECT_EQ(ignored_words(c.pieces), c.ignored);
  }
}

// Over every command line of four words from the keywords and two others:
// the words that change nothing are exactly those that can go. Put a word
// that is no keyword in their places and the flag byte stays; put one in
// the place of any other word as well and it changes.
TEST(Keywords, WordsNamedIgnoredAreExactlyThoseTheFlagByteDoesNotNeed) {
  const std::string kWords[] = {"vx", "lib", "start", "end", "VX", "x"};
  for_each_command_line(kWords, 4, [](const std::vector<std::string>& pieces) {
    const ReadCommandLine line(pieces);
    const keywords::KeywordArguments& places = line.places;
    std::vector<std::string> kept = pieces;
    for (std::size_t place = 2; place < pieces.size(); ++place) {
      if (!keywords::changes_flag_byte(places, place)) kept[place - 1] = "other";
    }
    EXPECT_EQ(flag_byte_for(kept), flag_byte_for(pieces));
    for (std::size_t place = 2; place < pieces.size(); ++place) {
      if (!keywords::changes_flag_byte(places, place)) continue;
      std::vector<std::string> without = kept;
      without[place - 1] = "other";
      EXPECT_NE(flag_byte_for(without), flag_byte_for(pieces)) << "place " << place;
    }
  });
}

TEST(Keywords, NoPlaceOutsideTwoToFourChangesTheFlagByte) {
  const keywords::KeywordArguments places{"vx", "start", "end"};
  for (const std::size_t place : {0u, 1u, 5u, 6u, 100u}) {
    EXPECT_FALSE(keywords::changes_flag_byte(places, place)) << place;
  }
  for (const std::size_t place : {2u, 3u, 4u}) {
    EXPECT_TRUE(keywords::changes_flag_byte(places, place)) << place;
  }
}

// A keyword mistyped: in other letter case, or a letter more, less,
// changed or swapped with its neighbour (two for start); never a word that
// keeps too little of it.
TEST(Keywords, WordsThatResembleAKeyword) {
  struct Case {
    std::string word;
    std::string keyword;
    bool resembles;
  };
  const Case cases[] = {
      {"vx", "vx", true},
      {"VX", "vx", true},
      {"vX", "vx", true},
      {"vxx", "vx", true},
      {"v", "vx", true},
      {"x", "vx", true},
      {"xv", "vx", true},
      {"vc", "vx", true},
      {"vx,", "vx", true},
      {"-vx", "vx", true},
      {"--vx", "vx", false},
      {"ab", "vx", false},
      {"", "vx", false},
      {"LIB", "lib", true},
      {"lbi", "lib", true},
      {"li", "lib", true},
      {"libs", "lib", true},
      {"lob", "lib", true},
      {"b", "lib", false},
      {"lbib", "lib", true},
      {"ilb", "lib", true},
      {"bil", "lib", false},
      {"library", "lib", false},
      {"END", "end", true},
      {"ned", "end", true},
      {"en", "end", true},
      {"and", "end", true},
      {"e", "end", false},
      {"edn,", "end", false},
      {"Start", "start", true},
      {"strat", "start", true},
      {"strt", "start", true},
      {"star", "start", true},
      {"startup", "start", true},
      {"sart", "start", true},
      {"tsart", "start", true},
      {"sta", "start", true},
      {"st", "start", false},
      {"starting", "start", false},
      {"stop", "start", false},
      {"begin", "start", false},
      {"STRAT", "start", true},
      // Only the keywords, lower case, are keywords to resemble.
      {"startup", "startups", false},
      // Letter case is folded for letters only.
      {"v\xD8", "vx", true},
      {"\xD6\xD8", "vx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word + " as " + c.keyword);
    EXPECT_EQ(keywords::resembles(c.word, c.keyword), c.resembles);
  }
}

// The keyword a word that changed nothing stood for, where that keyword in
// its place would change the flag byte, the words before taken as what
// they stand for.
TEST(Keywords, TheKeywordAWordStandsFor) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> meant;  // for places 2 to 4, "" for none
  };
  const Case cases[] = {
      {{"prog", "VX"}, {"vx", "", ""}},
      {{"prog", "lbi"}, {"lib", "", ""}},
      {{"prog", "Lib", "start"}, {"lib", "", ""}},
      {{"prog", "strat", "ned", "Vx"}, {"start", "end", "vx"}},
      // The keyword itself, where it counts: nothing to mean.
      {{"prog", "vx", "start", "end"}, {"", "", ""}},
      // Nothing near enough.
      {{"prog", "other", "--vx", "b"}, {"", "", ""}},
      // The keyword is there already, before or after.
      {{"prog", "vx", "VX"}, {"", "", ""}},
      {{"prog", "VX", "vx"}, {"", "", ""}},
      {{"prog", "end", "ned", "End"}, {"", "", ""}},
      // A word taken for a keyword leaves nothing for a second one like it.
      {{"prog", "VX", "vxx"}, {"vx", "", ""}},
      // lib past the second word counts as nothing, and after lib nothing
      // counts.
      {{"prog", "vx", "LIB"}, {"", "", ""}},
      {{"prog", "lib", "VX", "strat"}, {"", "", ""}},
      {{"prog", "Lib", "VX"}, {"lib", "", ""}},
      // Only places 2 to 4.
      {{"prog", "a", "b", "c", "VX"}, {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::shown(c.pieces));
    const ReadCommandLine line(c.pieces);
    const keywords::KeywordArguments& places = line.places;
    for (std::size_t place = 2; place <= 4; ++place) {
      EXPECT_EQ(keywords::meant_keyword(places, place), c.meant[place - 2]) << "place " << place;
    }
    for (const std::size_t place : {0u, 1u, 5u}) {
      EXPECT_EQ(keywords::meant_keyword(places, place), "") << "place " << place;
    }
  }
}

// Over every command line of three words from the keywords and words near
// them: putting each meant keyword in its place changes the flag byte, and
// putting all of them in gives a line whose words all count, or are no
// keyword's.
TEST(Keywords, EveryKeywordMeantChangesTheFlagByte) {
  const std::string kWords[] = {"vx", "lib", "start", "end", "VX", "lbi", "strt", "Ned", "x", "z"};
  for_each_command_line(kWords, 3, [](const std::vector<std::string>& pieces) {
    const ReadCommandLine line(pieces);
    const keywords::KeywordArguments& places = line.places;
    std::vector<std::string> followed = pieces;
    for (std::size_t place = 2; place <= 4; ++place) {
      const std::string_view meant = keywords::meant_keyword(places, place);
      if (meant.empty()) continue;
      EXPECT_FALSE(keywords::changes_flag_byte(places, place)) << "place " << place;
      EXPECT_TRUE(keywords::resembles(pieces[place - 1], meant)) << "place " << place;
      const std::uint8_t before = flag_byte_for(followed);
      followed[place - 1] = std::string(meant);
      EXPECT_NE(flag_byte_for(followed), before) << "place " << place;
    }
  });
}

}  // namespace
}  // namespace vxpack
