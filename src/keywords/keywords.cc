#include "keywords/keywords.h"

namespace vxpack::keywords {

namespace {

bool any_is(const KeywordArguments& arguments, std::string_view keyword) {
  return arguments.second == keyword || arguments.third == keyword || arguments.fourth == keyword;
}

}  // namespace

std::uint8_t read_flag_byte(const KeywordArguments& arguments) {
  if (arguments.second == "lib") return kLibraryFlagByte;

  std::uint8_t flag_byte = kZShellFlagByte;
  if (any_is(arguments, "vx")) flag_byte &= ~kVeltrixBit;
  if (any_is(arguments, "start")) flag_byte &= ~kStartupBit;
  if (any_is(arguments, "end")) flag_byte &= ~kShutdownBit;
  return flag_byte;
}

}  // namespace vxpack::keywords
