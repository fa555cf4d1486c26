/*
 * Walks a link file from front to back through its own length fields and stops at the first
 * disagreement, whose text becomes the result's error. decode_group_file wraps the bytes in a
 * Reader and has decode_into fill the result as it goes, so after an error only the fields reached
 * by then are set. Reader's byte, word and range do no bounds checks of their own: decode_into
 * must have tested the span with has(), or have tied it to the file's size, before it uses them.
 */
#include "group_file_decoder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vxpack::fuzz {

namespace {

// The explicit length keeps the closing zero byte: built from the bare literal, the view would
// stop in front of it and hold 10 bytes, not 11.
constexpr std::string_view kFileHeaderStart =
    std::string_view("**TI85**\x1A\x0C\x00", 11);
// 42 bytes, so that with the 11 before it the data-section length stands at offset 53.
constexpr std::string_view kComment = "Machine code stored as a string.    VX 1.0";
constexpr std::uint8_t kStringType = 0x0C;

// Bounds-checked little-endian reads over the file's bytes.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Subtracts rather than adds, so that no offset and count can wrap; the first test keeps the
  // difference from going below zero. In a file of 60 bytes, has(58, 2) holds and has(59, 2) does
  // not, as only one byte is left.
  bool has(std::size_t offset, std::size_t count) const {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }
  std::uint8_t byte(std::size_t offset) const { return bytes_[offset]; }
  std::uint16_t word(std::size_t offset) const {
    return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
  }
  std::span<const std::uint8_t> range(std::size_t offset, std::size_t count) const {
    return bytes_.subspan(offset, count);
  }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Over raw bytes: span iterators are not inlined in the sanitizer build,
// and these loops see every byte of files up to 64 KiB.
unsigned byte_sum(std::span<const std::uint8_t> bytes) {
  unsigned sum = 0;
  const std::uint8_t* data = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) sum += data[i];
  return sum;
}

bool text_at(const Reader& file, std::size_t offset, std::string_view text) {
  if (!file.has(offset, text.size())) return false;
  const auto bytes = file.range(offset, text.size());
  return std::equal(bytes.begin(), bytes.end(), text.begin(),
                    [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
}

std::string decode_into(const Reader& file, DecodedGroupFile& out) {
  // File header: signature, comment, data-section length.
  if (!text_at(file, 0, kFileHeaderStart)) return "signature";
  if (!text_at(file, kFileHeaderStart.size(), kComment)) return "comment";
  constexpr std::size_t kDataSectionAt = 55;
  if (!file.has(53, 2)) return "file too short for the data-section length";
  const std::size_t data_section_length = file.word(53);
  // Equality also refuses bytes after the checksum. A 3-byte name and a 10-byte object make a data
  // section of 27 bytes and a file of 55 + 27 + 2 = 84.
  if (file.size() != kDataSectionAt + data_section_length + 2) {
    return "data-section length does not match the file length";
  }
  const std::size_t checksum_at = kDataSectionAt + data_section_length;

  // Entry header: its length word, then data length, type, name length, name.
  std::size_t at = kDataSectionAt;
  if (!file.has(at, 2)) return "no entry-header length";
  const std::size_t entry_header_length = file.word(at);
  at += 2;
  const std::size_t entry_header_at = at;
  if (!file.has(at, 4)) return "entry header cut short";
  const std::size_t data_length = file.word(at);
  if (file.byte(at + 2) != kStringType) return "variable type is not string";
  const std::size_t name_length = file.byte(at + 3);
  at += 4;
  // The 4 counts the data length (2), the type and the name length; a 3-byte name gives 7.
  if (entry_header_length != 4 + name_length) return "entry-header length";
  if (!file.has(at, name_length)) return "name runs past the file";
  const auto name = file.range(at, name_length);
  out.name.assign(name.begin(), name.end());
  at += name_length;
  if (at != entry_header_at + entry_header_length) return "entry header end";

  // Variable data: the data length again, the string length, the content.
  if (!file.has(at, 4)) return "variable data cut short";
  if (file.word(at) != data_length) return "repeated data length differs";
  at += 2;
  const std::size_t variable_data_at = at;
  const std::size_t string_length = file.word(at);
  at += 2;
  if (data_length != 2 + string_length) return "data length against string length";
  // Leaves no room for a second variable.
  if (variable_data_at + data_length != checksum_at) {
    return "variable data does not end the data section";
  }

  // String content: zero, flag byte, title length, object, check byte.
  if (string_length < 4) return "string content too short";
  if (!file.has(at, string_length)) return "string content runs past the file";
  if (file.byte(at) != 0x00) return "string content does not start with a zero";
  out.flag_byte = file.byte(at + 1);
  out.title_length = file.byte(at + 2);
  const auto object = file.range(at + 3, string_length - 4);
  out.object.assign(object.begin(), object.end());
  out.check_byte = file.byte(at + string_length - 1);

  const auto title_length = title_length_of(object);
  if (!title_length) return "object holds no title end";
  // Compared at full width: a title of 256 bytes does not match a stored 0.
  if (*title_length != out.title_length) {
    return "title length is not the count of bytes before the first zero";
  }

  // The zero and the flag byte stay out of this sum. For the object bytes 0x41 0x00 the title
  // length is 1 and the check byte 0x42.
  const unsigned string_sum = out.title_length + byte_sum(object);
  if (out.check_byte != (string_sum & 0xFF)) return "check byte";

  if (!file.has(checksum_at, 2)) return "no file checksum";
  out.file_checksum = file.word(checksum_at);
  // Runs from the entry-header length through the check byte, without the 55 bytes before them.
  const unsigned data_section_sum = byte_sum(file.range(kDataSectionAt, data_section_length));
  if (out.file_checksum != (data_section_sum & 0xFFFF)) return "file checksum";
  return {};
}

}  // namespace

std::optional<std::size_t> title_length_of(std::span<const std::uint8_t> object) {
  if (object.empty()) return std::nullopt;  // memchr takes no null pointer
  const void* zero = std::memchr(object.data(), 0, object.size());
  if (zero == nullptr) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - object.data());
}

DecodeResult decode_group_file(std::span<const std::uint8_t> bytes) {
  DecodeResult result;
  result.error = decode_into(Reader(bytes), result.file);
  return result;
}

}  // namespace vxpack::fuzz
