// Three group files worked out by hand, byte for byte, with the inputs that
// give them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxpack::testing {

struct WorkedExample {
  std::string label;
  std::string name;
  std::string object;
  std::vector<std::string> keywords;
  std::uint8_t flag_byte;
  // The sum of the data-section bytes before the string content.
  std::uint16_t entry_sum;
  std::string file;
};

const std::vector<WorkedExample>& worked_examples();

}  // namespace vxpack::testing
