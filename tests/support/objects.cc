/*
 * Builds test objects as byte strings and works out what a run should read and pack from a given
 * one. object_of_size splits its size between title and code and leaves the bytes to make_object,
 * while intel_hex_of and run_input_of rest on the reference encoder and reader.
 */
#include "support/objects.h"

#include <algorithm>
#include <span>
#include <string>

#include "support/intel_hex_reference.h"

namespace vxpack::testing {

std::string make_object(std::string_view title, std::size_t code_length) {
  std::string object(title);
  object.push_back('\0');
  // Steps of 7 through the byte values: every value comes up, in an order
  // that is no simple run.
  for (std::size_t i = 0; i < code_length; ++i) {
    // 7 shares no factor with 256, so the values repeat only after 256 bytes: 0xC9, 0xD0, 0xD7 and
    // so on, with the first zero at i = 81.
    object.push_back(static_cast<char>((i * 7 + 0xC9) & 0xFF));
  }
  return object;
}

std::string object_of_size(std::size_t size, std::string_view title) {
  if (size == 0) return {};
  // Size 3 keeps "Pr" of "Prog" and leaves no code; size 10 keeps all four letters and leaves 5
  // bytes.
  const std::string_view kept = title.substr(0, std::min(title.size(), size - 1));
  return make_object(kept, size - kept.size() - 1);
}

std::string from_hex(std::string_view text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    bytes += static_cast<char>(std::stoi(std::string(text.substr(at, 2)), nullptr, 16));
    at += 2;
  }
  return bytes;
}

namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string intel_hex_of(std::string_view object, std::uint32_t address) {
  return encode(as_bytes(object), address, EncodingStyle{});
}

RunInput run_input_of(std::string_view object) {
  RunInput input{.file_size = object.size(), .packed_size = object.size()};
  const std::string_view head = object.substr(0, kHeadLength);
  if (object.empty() || object.front() != ':' || head.find('\0') != std::string_view::npos) {
    return input;
  }
  input.form = ObjectForm::intel_hex;
  const ReferenceReading reading = read_reference(object, 0xFFFF);
  // The span from lowest to highest filled address, gaps included: 0x100 to 0x10F gives 16.
  input.packed_size =
      reading.sound && !reading.filled.empty()
          ? reading.filled.rbegin()->first - reading.filled.begin()->first + std::uint64_t{1}
          : 0;
  return input;
}

}  // namespace vxpack::testing
