// Object files to feed the program: a title, the zero byte that ends it,
// then code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vxpack::testing {

// `title`, its zero byte, then `code_length` bytes of code that step through
// every byte value (zeros and 0xFF included), so that the sums wrap and a
// zero in the code must not be taken for the title's end.
std::string make_object(std::string_view title, std::size_t code_length);

// An object of exactly `size` bytes: `title`, cut where its zero byte would
// not fit, that zero byte, then code as above. One byte is just the zero
// byte; none is an empty file.
std::string object_of_size(std::size_t size, std::string_view title = "Prog");

// Bytes written in hexadecimal, blanks between them ignored: "16 00 08".
std::string from_hex(std::string_view text);

}  // namespace vxpack::testing
