/*
 * Appends to a fixed buffer and cuts what does not fit, so calls can be chained without a check.
 */
#include "runtime/text/text_line.h"

#include <algorithm>
#include <cstring>

namespace vxpack::runtime {

TextLine& TextLine::text(std::string_view text) {
  // length_ never passes the buffer's size, so the subtraction cannot wrap.
  const std::size_t taken = std::min(text.size(), text_.size() - length_);
  // An empty view may have no storage at all.
  if (taken > 0) std::memcpy(text_.data() + length_, text.data(), taken);
  length_ += taken;
  return *this;
}

TextLine& TextLine::name(std::string_view name, std::string_view suffix) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  // The name stops three bytes short of the buffer's end, which leaves room for the "..." of a
  // cut.
  const std::size_t limit = std::min(text_.size() - 3, length_ + kMaxShownName);
  for (const std::string_view part : {name, suffix}) {
    for (const char c : part) {
      const auto byte = static_cast<unsigned char>(c);
      const bool printable = byte >= 0x20 && byte < 0x7F;
      // An escape goes in whole or not at all: byte 0x0A needs four places, for \x0A.
      if (length_ + (printable ? 1 : 4) > limit) return text("...");
      if (printable) {
        text_[length_++] = c;
      } else {
        const char escape[] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
        text({escape, sizeof escape});
      }
    }
  }
  return *this;
}

}  // namespace vxpack::runtime
