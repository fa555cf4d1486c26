/*
 * Holds one fixed table pairing command-line words with the flag byte they must give and the words
 * that have no effect. The rows cover each combination of keywords, then order, repetition,
 * capitals, misspellings and a word too many.
 */
#include "support/keyword_sets.h"

namespace vxpack::testing {

// The byte starts at 0xFD; vx clears 0x20, start 0x40 and end 0x80, so vx with end gives 0xFD -
// 0x20 - 0x80 = 0x5D. Repeating a word clears nothing more. As first word, lib gives 0x66 whatever
// follows.
const std::vector<KeywordSet>& keyword_sets() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::vector<KeywordSet> sets = {
      {"none", {}, 0xFD},
      {"vx", {"vx"}, 0xDD},
      {"start", {"start"}, 0xBD},
      {"end", {"end"}, 0x7D},
      {"vx_start", {"vx", "start"}, 0x9D},
      {"vx_end", {"vx", "end"}, 0x5D},
      {"start_end", {"start", "end"}, 0x3D},
      {"end_start", {"end", "start"}, 0x3D},
      {"vx_start_end", {"vx", "start", "end"}, 0x1D},
      {"all_three_in_another_order", {"end", "vx", "start"}, 0x1D},
      {"lib", {"lib"}, 0x66},
      {"lib_then_others", {"lib", "vx", "start"}, 0x66, {{"vx", "start"}}},
      {"lib_not_second", {"vx", "lib"}, 0xDD, {.library_past_second_word = true}},
      {"lib_not_second_in_capitals",
       {"vx", "LIB"},
       0xDD,
       {.listed = {"LIB"}, .library_past_second_word = true}},
      {"fifth_argument_ignored", {"a", "b", "c", "end"}, 0xFD, {{"a", "b", "c", "end"}}},
      // Read as lib, Lib leaves nothing for END to change.
      {"capital_letters", {"Lib", "END"}, 0xFD, {.listed = {"END"}, .meant = {{"Lib", "lib"}}}},
      {"letters_swapped", {"lbi"}, 0xFD, {.meant = {{"lbi", "lib"}}}},
      {"letters_off_a_keyword",
       {"vxx", "strat", "ned"},
       0xFD,
       {.meant = {{"vxx", "vx"}, {"strat", "start"}, {"ned", "end"}}}},
      {"close_to_a_keyword_given_before", {"vx", "VX", "Vx"}, 0xDD, {{"VX", "Vx"}}},
      {"keyword_twice", {"end", "vx", "end"}, 0x5D, {{"end"}}},
      {"option_like_word", {"--vx", "start"}, 0xBD, {{"--vx"}}},
  };
  return sets;
}

}  // namespace vxpack::testing
