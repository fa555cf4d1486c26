// Object files to feed the program: a title, the zero byte that ends it,
// then code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/run_contract.h"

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

// `object` as an Intel HEX text at `address`, written by the tests' own
// encoder: records of 16 data bytes with upper-case digits and LF line
// ends, extended linear addresses where needed, the end-of-file record.
std::string intel_hex_of(std::string_view object, std::uint32_t address = 0);

// What a run reads of `object` (NAME.obj's bytes) and what it packs: the
// bytes themselves, or, for an Intel HEX text, the image the tests' own
// reading finds in it (none for a text with a fault).
RunInput run_input_of(std::string_view object);

}  // namespace vxpack::testing
