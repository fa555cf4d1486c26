// The flag byte chosen by the words of a command line, read the way the
// conversion run reads them.
#include "keywords/keywords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/arguments.h"
#include "unit/command_line_pieces.h"

namespace vxpack {
namespace {

// `pieces` is the command line after the program's name, the base name
// first.
std::uint8_t flag_byte_for(const std::vector<std::string>& pieces) {
  const std::vector<const char*> raw = testing::raw_pieces(pieces);
  const runtime::Arguments arguments(raw);
  return keywords::read_flag_byte({arguments.word(2), arguments.word(3), arguments.word(4)});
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

}  // namespace
}  // namespace vxpack
