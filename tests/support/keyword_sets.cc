#include "support/keyword_sets.h"

namespace vxpack::testing {

const std::vector<KeywordSet>& keyword_sets() {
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
      {"lib_then_others", {"lib", "vx", "start"}, 0x66, {"vx", "start"}},
      {"lib_not_second", {"vx", "lib"}, 0xDD, {"lib"}},
      {"fifth_argument_ignored", {"a", "b", "c", "end"}, 0xFD, {"a", "b", "c", "end"}},
      {"capital_letters", {"Lib", "END"}, 0xFD, {"Lib", "END"}},
      {"keyword_twice", {"end", "vx", "end"}, 0x5D, {"end"}},
      {"option_like_word", {"--vx", "start"}, 0xBD, {"--vx"}},
  };
  return sets;
}

}  // namespace vxpack::testing
