// What one decoding of an Intel HEX text gave, in a form tests compare at
// once, and the decoding itself with the text fed in pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "intelhex/intel_hex.h"

namespace vxpack::testing {

struct IntelHexOutcome {
  bool sound = false;
  intelhex::FaultKind kind = intelhex::FaultKind::none;
  std::uint64_t line = 0;
  std::string message;
  std::string image;
  std::uint32_t address = 0;

  bool operator==(const IntelHexOutcome&) const = default;
};

// Feeds `text` in pieces of the sizes `next_size()` returns, then finishes.
template <typename NextSize>
IntelHexOutcome decode_intel_hex(std::span<const std::uint8_t> text, std::uint32_t limit,
                                 NextSize next_size) {
  // About 74 KiB: too large for the frame of a caller that loops.
  const auto decoder = std::make_unique<intelhex::Decoder>(limit);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t size = std::min<std::size_t>(next_size(), text.size() - at);
    decoder->feed(text.subspan(at, size));
    at += size;
  }
  IntelHexOutcome outcome;
  outcome.sound = decoder->finish();
  outcome.kind = decoder->fault().kind;
  outcome.line = decoder->fault().line;
  outcome.message = decoder->message();
  const auto image = decoder->image();
  outcome.image.assign(image.begin(), image.end());
  outcome.address = decoder->image_address();
  return outcome;
}

}  // namespace vxpack::testing
