// The TI-85 group file that holds one program as a string variable:
// every byte's place and value, the length fields, the check byte and the
// file checksum. Pure code: it builds bytes in memory and does no I/O.
//
// File layout (n = variable name length, S = object size, T = title length):
//   0   55      file header: signature, comment, data-section length
//   55  n+14    data section, the single variable entry:
//               entry-header length, data length, type 0x0C, name length,
//               name, data length again, string length, then the string
//               content 00, flag byte, T, the S object bytes, check byte
//   69+n+S  2   file checksum: 16-bit sum of the data section
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vxpack::groupfile {

// The files of a program named NAME: the object NAME.obj, packed into the
// group file NAME.85g (and extracted from it again as NAME.obj).
inline constexpr std::string_view kObjectSuffix = ".obj";
inline constexpr std::string_view kGroupFileSuffix = ".85g";

// The frame every TI-85 link file shares: the signature and its three
// bytes, the comment, the data-section length, then the data section and
// the file checksum.
inline constexpr std::string_view kSignature = "**TI85**";
inline constexpr std::array<std::uint8_t, 3> kSignatureBytes = {0x1A, 0x0C, 0x00};
inline constexpr std::size_t kSignatureBytesOffset = 8;
inline constexpr std::size_t kCommentOffset = 11;
inline constexpr std::size_t kCommentLength = 42;
inline constexpr std::size_t kDataSectionLengthOffset = 53;
inline constexpr std::size_t kFileHeaderLength = 55;
inline constexpr std::size_t kFileChecksumLength = 2;

// The format's limits: within them every length field describes the file
// exactly, and the calculator takes the variable. A TI-85 variable's name
// has 1 to 8 bytes.
inline constexpr std::size_t kMinVariableNameLength = 1;
inline constexpr std::size_t kMaxVariableNameLength = 8;
inline constexpr std::uint32_t kMaxDataSectionLength = 65535;
inline constexpr std::size_t kMaxTitleLength = 255;

// Bytes of the data section that are not name or object bytes.
inline constexpr std::uint32_t kDataSectionOverhead = 14;
inline constexpr std::size_t kHeaderTemplateLength = 53;
inline constexpr std::size_t kMaxHeaderLength = 255;
inline constexpr std::size_t kTrailerLength = 3;
inline constexpr std::uint8_t kStringType = 0x0C;
// The largest link file whose data-section length can describe it.
inline constexpr std::size_t kMaxLinkFileLength =
    kFileHeaderLength + kMaxDataSectionLength + kFileChecksumLength;

// The largest object file that fits beside a variable name of
// `name_length` bytes (at most kMaxDataSectionLength - kDataSectionOverhead).
constexpr std::uint32_t max_object_size(std::size_t name_length) {
  return kMaxDataSectionLength - kDataSectionOverhead - static_cast<std::uint32_t>(name_length);
}

constexpr bool variable_name_fits(std::size_t name_length) {
  return name_length >= kMinVariableNameLength && name_length <= kMaxVariableNameLength;
}
constexpr bool object_fits(std::size_t name_length, std::uint64_t object_size) {
  // Compared without adding, so that no size can wrap round to fit.
  return name_length <= kMaxDataSectionLength - kDataSectionOverhead &&
         object_size <= max_object_size(name_length);
}
constexpr bool title_fits(std::size_t title_length) { return title_length <= kMaxTitleLength; }
// Whether a title (the bytes before the first zero) reads as a title where
// a shell lists it: one byte or more, each printable ASCII, as an
// assembler's defm "..." makes it. An object that lacks its title starts
// with code instead, whose bytes seldom are all printable.
constexpr bool title_is_text(std::span<const std::uint8_t> title) {
  if (title.empty()) return false;
  for (const std::uint8_t byte : title) {
    if (byte < 0x20 || byte > 0x7E) return false;
  }
  return true;
}

// The check byte and the file checksum, as they end the file.
struct Trailer {
  std::uint8_t check_byte;
  std::uint16_t file_checksum;
  // Check byte, then the checksum low byte first.
  std::array<std::uint8_t, kTrailerLength> bytes() const {
    return {check_byte, static_cast<std::uint8_t>(file_checksum & 0xFF),
            static_cast<std::uint8_t>(file_checksum >> 8)};
  }
};

// `start` plus the sum of `bytes`, modulo 65536: the sums that the check
// byte and the file checksum are made of.
std::uint16_t byte_sum(std::span<const std::uint8_t> bytes, std::uint16_t start = 0);

// Assembles the header of one group file and the two running sums, in the
// order the file is written: the header is complete before the first object
// byte goes out, and the sums are formed as the bytes pass, so the output is
// written in one pass and never read back.
//
// Call in this order: append_entry_fields, append_string_start,
// append_title_length, sum_object_block once per block, finish_checksums.
// Within the format's limits every field is exact; beyond them (a name
// longer than a run gives) the header keeps its first 255 bytes and every
// word its low 16 bits.
class Builder {
 public:
  // Begin header: the header template.
  Builder();

  // Data-section length, entry header (the variable's name included), data
  // length again and string length, for an object file of `object_size`
  // bytes.
  void append_entry_fields(std::string_view variable_name, std::uint32_t object_size);

  // The string content's leading zero and the flag byte.
  void append_string_start(std::uint8_t flag_byte);

  // The title length; the header is complete afterwards.
  void append_title_length(std::uint8_t title_length);

  // Adds a block of object bytes, just written, to the running sum.
  void sum_object_block(std::span<const std::uint8_t> block);

  Trailer finish_checksums() const;

  std::span<const std::uint8_t> header() const { return {header_.data(), header_length_}; }

 private:
  void append(std::uint8_t byte);
  void append_word(std::uint16_t word);

  std::array<std::uint8_t, kMaxHeaderLength> header_{};
  std::size_t header_length_ = 0;
  // Sum of the data-section bytes before the string content.
  std::uint16_t entry_sum_ = 0;
  // Sum of the object bytes copied so far.
  std::uint16_t object_sum_ = 0;
  std::uint8_t flag_byte_ = 0;
  std::uint8_t title_length_ = 0;
};

}  // namespace vxpack::groupfile
