// The tests' own reading of Intel HEX, written apart from the decoder: the
// whole text at once, line by line, where the decoder reads a character at
// a time (the fuzz target checks the decoder against it, the run's contract
// takes an image's size from it). And an encoder that writes an image as
// text, for the objects of the tests.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace vxpack::testing {

struct ReferenceReading {
  bool sound = false;
  // The line of the first fault, when not sound.
  std::uint64_t fault_line = 0;
  // Every byte a data record filled, by its address.
  std::map<std::uint32_t, std::uint8_t> filled;
};

// Reads `text` by the decoder's rules, images of at most `image_limit`
// bytes.
ReferenceReading read_reference(std::string_view text, std::uint32_t image_limit);

struct EncodingStyle {
  std::uint8_t record_length = 16;  // data bytes per record, 1 to 255
  bool crlf = false;
  bool lower_case = false;
  bool backwards = false;          // records from the highest address down
  bool leave_out_zeros = false;    // zero runs inside the image as gaps
  bool segment_addresses = false;  // type 02 instead of 04, below 1 MiB
};

// `image` at `address` as an Intel HEX text with an end-of-file record.
std::string encode(std::span<const std::uint8_t> image, std::uint32_t address,
                   const EncodingStyle& style);

// One record of `type` at `offset` holding `data`, its checksum right, as a
// line in `style` (its record length aside).
std::string record_line(std::uint8_t type, std::uint16_t offset, std::span<const std::uint8_t> data,
                        const EncodingStyle& style = {});

}  // namespace vxpack::testing
