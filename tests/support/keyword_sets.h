// Keywords to put after the base name, with the flag byte each set gives:
// for the tests that run the program (the keyword reading itself has its
// own, larger table of command lines).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/console_text.h"

namespace vxpack::testing {

struct KeywordSet {
  std::string label;
  std::vector<std::string> keywords;
  std::uint8_t flag_byte;
  // The words that change nothing where they stand, which the run names
  // after "Done.".
  IgnoredWords ignored = {};
};

// Every flag byte the keywords can give, and words that change nothing.
const std::vector<KeywordSet>& keyword_sets();

}  // namespace vxpack::testing
