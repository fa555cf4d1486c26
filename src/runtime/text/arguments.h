// runtime/text: words, paths and message lines in fixed storage; no I/O.
//
// The command-line arguments: the words after the program's name.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vxpack::runtime {

// Words are split byte for byte: any run of bytes up to 0x20 (blanks, tabs,
// control characters) separates two words, and there is no quoting. So
// `vxpack "a b"` has two arguments and `vxpack " "` none.
class Arguments {
 public:
  // `pieces` is the command line after the program's name, in as many
  // pieces as the platform hands over; each piece is zero-terminated.
  explicit Arguments(std::span<const char* const> pieces);

  // Each piece is one word, whole, whatever bytes it holds: an empty piece
  // is an empty word. For words that come from a form's fields, where there
  // is no command line to split (the browser's page).
  static Arguments of_whole_words(std::span<const char* const> words);

  std::size_t count() const { return count_; }

  // Word `number`, counted from 1; empty when there is no such word.
  std::string_view word(std::size_t number) const;

 private:
  Arguments(std::span<const char* const> pieces, bool split);

  std::span<const char* const> pieces_;
  bool split_ = true;
  std::size_t count_ = 0;
};

}  // namespace vxpack::runtime
