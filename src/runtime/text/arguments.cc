/*
 * Counts and finds the command-line words without copying them. Construction walks the pieces once
 * to count, and each lookup walks them again from the first. The words handed out are views into
 * the caller's strings, so those strings and the array of pointers must outlive their use here.
 */
#include "runtime/text/arguments.h"

namespace vxpack::runtime {

namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed, and so would count
// as separators.
constexpr bool is_separator(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Calls `visit(word)` for each word in order until it returns true.
template <typename Visit>
void for_each_word(std::span<const char* const> pieces, bool split, Visit visit) {
  for (const char* piece : pieces) {
    const std::string_view text(piece);
    if (!split) {
      if (visit(text)) return;
      continue;
    }
    std::size_t at = 0;
    while (at < text.size()) {
      while (at < text.size() && is_separator(text[at])) ++at;
      const std::size_t start = at;
      while (at < text.size() && !is_separator(text[at])) ++at;
      // After trailing separators start equals the end, so no empty word is visited.
      if (at > start && visit(text.substr(start, at - start))) return;
    }
  }
}

}  // namespace

Arguments::Arguments(std::span<const char* const> pieces) : Arguments(pieces, true) {}

Arguments Arguments::of_whole_words(std::span<const char* const> words) {
  return Arguments(words, false);
}

Arguments::Arguments(std::span<const char* const> pieces, bool split)
    : pieces_(pieces), split_(split) {
  for_each_word(pieces_, split_, [this](std::string_view) {
    ++count_;
    return false;
  });
}

std::string_view Arguments::word(std::size_t number) const {
  std::string_view found;
  std::size_t seen = 0;
  for_each_word(pieces_, split_, [&](std::string_view word) {
    if (++seen != number) return false;
    found = word;
    return true;
  });
  return found;
}

}  // namespace vxpack::runtime
