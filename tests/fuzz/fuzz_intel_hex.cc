// Fuzzes the Intel HEX decoder with arbitrary text, fed whole, in pieces
// and byte by byte: every way must give the same outcome, the one a second
// reading written apart from the decoder gives. A sound text's image holds
// exactly the bytes its records fill, zeros between them, and encoded
// again as Intel HEX it decodes to itself, within a limit of its own size
// and not one byte less.
//
// Input: taken from the end, the image limit (2 bytes), the piece sizes'
// seed (2 bytes) and the style of the encoding back (2 bytes); the rest is
// the text.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "intelhex/intel_hex.h"
#include "support/intel_hex_outcome.h"
#include "support/intel_hex_reference.h"

namespace {

using namespace vxpack;
using fuzz::expect;

// Only a view: the text has to outlive the span, so callers pass a named string and not a
// temporary.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using Outcome = testing::IntelHexOutcome;

// The callback gives the size of the next piece; here it is the whole text at once.
Outcome decode_whole(std::span<const std::uint8_t> text, std::uint32_t limit) {
  return testing::decode_intel_hex(text, limit, [&] { return text.size(); });
}

// A last line without a line feed counts too: "a\nb" has two lines, "a\n" one, and an empty text
// none.
std::uint64_t lines_in(std::span<const std::uint8_t> text) {
  const auto line_feeds = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  return line_feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

void check_fault(const Outcome& outcome, std::span<const std::uint8_t> text) {
  expect(outcome.kind != intelhex::FaultKind::none, "refused without a fault");
  expect(outcome.image.empty() && outcome.address == 0, "an image from a refused text");
  expect(outcome.line >= 1 && outcome.line <= std::max<std::uint64_t>(lines_in(text), 1),
         "fault line past the lines fed");
  const std::string prefix = "Intel HEX line " + std::to_string(outcome.line) + ": ";
  expect(outcome.message.starts_with(prefix) && outcome.message.size() > prefix.size(),
         "message does not name the fault's line");
  expect(std::all_of(outcome.message.begin(), outcome.message.end(),
                     [](char c) { return c >= ' ' && c <= '~'; }),
         "message is not one line of printable text");
}

// Expects a text that both readings take. The image must run from the lowest filled address to the
// highest, with nothing before or after.
void check_image(const Outcome& outcome, const testing::ReferenceReading& reference,
                 std::uint32_t limit) {
  expect(outcome.kind == intelhex::FaultKind::none && outcome.message.empty(),
         "a fault on a sound text");
  expect(outcome.image.size() <= limit, "image beyond the limit");
  // Must return here: the lowest and highest addresses below are read from the first and last
  // entries, which an empty map does not have.
  if (reference.filled.empty()) {
    expect(outcome.image.empty() && outcome.address == 0, "an image with no byte filled");
    return;
  }
  const std::uint32_t lowest = reference.filled.begin()->first;
  const std::uint32_t highest = reference.filled.rbegin()->first;
  expect(outcome.address == lowest, "image does not start at the lowest address filled");
  // Widened to 64 bits because a span of the full 32-bit address range would wrap to 0.
  expect(outcome.image.size() == std::uint64_t{highest} - lowest + 1,
         "image does not end at the highest address filled");
  // Both walks go up by address, so one pass is enough. With bytes filled at 0x10 and 0x13,
  // indexes 0 and 3 are compared with the records, and 1 and 2 must be zero.
  auto filled = reference.filled.begin();
  for (std::size_t index = 0; index < outcome.image.size(); ++index) {
    const std::uint32_t address = lowest + static_cast<std::uint32_t>(index);
    if (filled != reference.filled.end() && filled->first == address) {
      expect(static_cast<std::uint8_t>(outcome.image[index]) == filled->second,
             "image byte differs from its record's");
      ++filled;
    } else {
      expect(outcome.image[index] == 0, "gap byte not zero");
    }
  }
}

// The low byte is the record length, with 0 raised to 1, and the next five bits are switches. For
// example, 0x0110 gives records of 16 bytes with CRLF line ends.
void check_encoded_again(const Outcome& outcome, std::uint16_t style_bits) {
  const testing::EncodingStyle style{
      .record_length = static_cast<std::uint8_t>(std::max(style_bits & 0xFF, 1)),
      .crlf = (style_bits & 0x100) != 0,
      .lower_case = (style_bits & 0x200) != 0,
      .backwards = (style_bits & 0x400) != 0,
      .leave_out_zeros = (style_bits & 0x800) != 0,
      .segment_addresses = (style_bits & 0x1000) != 0,
  };
  const std::string text = testing::encode(as_bytes(outcome.image), outcome.address, style);
  const auto bytes = as_bytes(text);
  // The cast loses nothing: check_image has already held the image to the limit, which comes from
  // 16 bits.
  const auto size = static_cast<std::uint32_t>(outcome.image.size());

  const Outcome again = decode_whole(bytes, size);
  expect(again.sound, "the image encoded again is refused");
  expect(again.image == outcome.image && again.address == outcome.address,
         "the image encoded again decodes to another");
  // An empty image has no smaller limit to try; size - 1 would wrap to the largest 32-bit value.
  if (size > 0) {
    const Outcome smaller = decode_whole(bytes, size - 1);
    expect(smaller.kind == intelhex::FaultKind::image_too_large,
           "an image one byte over the limit is not refused as too large");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // The order of these three reads fixes which bytes mean what. Changing it would give inputs
  // already saved another meaning.
  const std::uint32_t limit = provider.ConsumeIntegral<std::uint16_t>();
  const auto piece_seed = provider.ConsumeIntegral<std::uint16_t>();
  const auto style_bits = provider.ConsumeIntegral<std::uint16_t>();
  const std::vector<std::uint8_t> text_bytes = provider.ConsumeRemainingBytes<std::uint8_t>();
  const std::span<const std::uint8_t> text(text_bytes);

  const Outcome whole = decode_whole(text, limit);
  // Pieces of 1 to 256 bytes in an order the seed gives.
  std::uint32_t state = piece_seed | 0x10000u;
  // The seed's high byte sets the largest piece: 0x0300 allows 1 to 4 bytes, and anything below
  // 0x0100 only single bytes.
  const std::size_t largest_piece = 1 + (piece_seed >> 8);
  const Outcome in_pieces = testing::decode_intel_hex(text, limit, [&] {
    // A xorshift step turns zero into zero for ever, so the bit set above the seed keeps the state
    // from starting there. The sequence depends on the seed alone, which lets a failing input be
    // replayed.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return 1 + state % largest_piece;
  });
  // The whole outcome is compared, so a refused text must also give the same fault however it was
  // cut up.
  expect(in_pieces == whole, "outcome differs when the text comes in pieces");
  const Outcome byte_by_byte =
      testing::decode_intel_hex(text, limit, [] { return std::size_t{1}; });
  expect(byte_by_byte == whole, "outcome differs when the text comes byte by byte");

  const std::string_view as_text(reinterpret_cast<const char*>(text.data()), text.size());
  const testing::ReferenceReading reference = testing::read_reference(as_text, limit);
  // Agreement on soundness comes first, because it decides which of the checks below apply.
  expect(whole.sound == reference.sound, whole.sound
                                             ? "decoder took a text the second reading refuses"
                                             : "decoder refused a text the second reading takes");
  // A refused text has no image to encode, so the run ends after its fault is checked. Both
  // readings must stop at the same line, not merely both refuse.
  if (!whole.sound) {
    check_fault(whole, text);
    expect(whole.line == reference.fault_line,
           "first fault on another line than the second reading's");
    return 0;
  }
  check_image(whole, reference, limit);
  // Comes after check_image, whose bound on the image's size it relies on.
  check_encoded_again(whole, style_bits);
  return 0;
}
