// One line of text for a message, in fixed storage: nothing is formatted or
// allocated, so that a line can be made inside a signal handler too.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "runtime/text/path.h"

namespace vxpack::runtime {

// Names are shown as typed, but for the bytes that are not printable ASCII
// (below 0x20, 0x7F and above), which are shown as \xNN; a name too long
// for the line is cut, and "..." says so.
class TextLine {
 public:
  // Room for the longest name a path can hold, every byte of it escaped.
  static constexpr std::size_t kMaxShownName = 4 * Path::kCapacity;
  static constexpr std::size_t kCapacity = kMaxShownName + 128;

  TextLine& text(std::string_view text);
  // `name` followed by `suffix`, shown as one name.
  TextLine& name(std::string_view name, std::string_view suffix = {});
  std::string_view view() const { return {text_.data(), length_}; }
  void clear() { length_ = 0; }

 private:
  std::array<char, kCapacity> text_{};
  std::size_t length_ = 0;
};

}  // namespace vxpack::runtime
