#include "groupfile/groupfile.h"

#include <algorithm>

namespace vxpack::groupfile {

namespace {

constexpr std::string_view kComment = "Machine code stored as a string.    VX 1.0";

constexpr auto make_header_template() {
  std::array<std::uint8_t, kHeaderTemplateLength> bytes{};
  std::size_t at = 0;
  for (char c : kSignature) bytes[at++] = static_cast<std::uint8_t>(c);
  for (std::uint8_t byte : kSignatureBytes) bytes[at++] = byte;
  for (char c : kComment) bytes[at++] = static_cast<std::uint8_t>(c);
  return bytes;
}

constexpr auto kHeaderTemplate = make_header_template();
static_assert(kSignature.size() + kSignatureBytes.size() == kCommentOffset);
static_assert(kComment.size() == kCommentLength);
static_assert(kCommentOffset + kCommentLength == kHeaderTemplateLength);
static_assert(kHeaderTemplateLength + 2 == kFileHeaderLength);
// Within the limits the header (68 + n bytes) fits in its buffer.
static_assert(68 + kMaxVariableNameLength <= kMaxHeaderLength);

constexpr std::uint8_t low_byte(std::uint16_t word) { return word & 0xFF; }
constexpr std::uint8_t high_byte(std::uint16_t word) { return word >> 8; }

}  // namespace

Builder::Builder() {
  std::copy(kHeaderTemplate.begin(), kHeaderTemplate.end(), header_.begin());
  header_length_ = kHeaderTemplateLength;
}

void Builder::append(std::uint8_t byte) {
  // Beyond the limits the header keeps its first bytes only.
  if (header_length_ < header_.size()) header_[header_length_++] = byte;
}

void Builder::append_word(std::uint16_t word) {
  append(low_byte(word));
  append(high_byte(word));
}

void Builder::append_entry_fields(std::string_view variable_name, std::uint32_t object_size) {
  const auto name_length = static_cast<std::uint16_t>(variable_name.size());
  const auto size = static_cast<std::uint16_t>(object_size);

  // The data-section length lies before the data section: not summed.
  append_word(static_cast<std::uint16_t>(name_length + size + kDataSectionOverhead));

  // Entry-header length; its high byte is always written as zero.
  const auto entry_header_length = static_cast<std::uint16_t>(name_length + 4);
  append(low_byte(entry_header_length));
  append(0x00);
  entry_sum_ += low_byte(entry_header_length);

  const auto data_length = static_cast<std::uint16_t>(size + 6);
  append_word(data_length);
  append(kStringType);
  append(static_cast<std::uint8_t>(name_length));
  for (char c : variable_name) append(static_cast<std::uint8_t>(c));
  append_word(data_length);

  const auto string_length = static_cast<std::uint16_t>(size + 4);
  append_word(string_length);

  // Every byte of these fields, the name whole even where the header is cut.
  entry_sum_ += 2 * (low_byte(data_length) + high_byte(data_length));
  entry_sum_ += kStringType + static_cast<std::uint8_t>(name_length);
  for (char c : variable_name) entry_sum_ += static_cast<std::uint8_t>(c);
  entry_sum_ += low_byte(string_length) + high_byte(string_length);
}

void Builder::append_string_start(std::uint8_t flag_byte) {
  append(0x00);
  append(flag_byte);
  flag_byte_ = flag_byte;
}

void Builder::append_title_length(std::uint8_t title_length) {
  append(title_length);
  title_length_ = title_length;
}

std::uint16_t byte_sum(std::span<const std::uint8_t> bytes, std::uint16_t start) {
  // A 16-bit accumulator gives the same sum modulo 65536 and lets the
  // compiler add sixteen bytes at a time.
  std::uint16_t sum = start;
  for (std::uint8_t byte : bytes) sum = static_cast<std::uint16_t>(sum + byte);
  return sum;
}

void Builder::sum_object_block(std::span<const std::uint8_t> block) {
  object_sum_ = byte_sum(block, object_sum_);
}

Trailer Builder::finish_checksums() const {
  const auto string_sum = static_cast<std::uint16_t>(object_sum_ + title_length_);
  const std::uint8_t check_byte = low_byte(string_sum);
  const auto file_checksum =
      static_cast<std::uint16_t>(check_byte + string_sum + flag_byte_ + entry_sum_);
  return {check_byte, file_checksum};
}

}  // namespace vxpack::groupfile
