/*
 * Turns the text into image bytes as it arrives: feed() hands runs of hex digits to read_digits,
 * which packs them into the record buffer, and the rest to take(), which tracks lines, CR LF pairs
 * and the end of the text. A line feed, a Ctrl-Z or finish() closes an open record through
 * read_open_record; read_record then checks it and stores its data, moves the base address or
 * notes the end record. The first fault stops decoding for good, as fault_ is never reset. The
 * image can be read only after finish() succeeds, since that call rotates the window into address
 * order.
 */
#include "intelhex/intel_hex.h"

#include <algorithm>
#include <charconv>

namespace vxpack::intelhex {

namespace {

constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::uint8_t kRecordMark = ':';

enum RecordType : std::uint8_t {
  kData = 0x00,
  kEndOfFile = 0x01,
  kExtendedSegmentAddress = 0x02,
  kStartSegmentAddress = 0x03,
  kExtendedLinearAddress = 0x04,
  kStartLinearAddress = 0x05,
};

// Length, address (2 bytes), type and checksum: a record with no data.
constexpr std::uint64_t kRecordOverhead = 5;
constexpr std::size_t kTypeAt = 3;
constexpr std::size_t kDataAt = 4;
constexpr std::uint32_t kLastOffset = 0xFFFF;

// Digit values are 0 to 15, so this cannot clash with one, and a single table lookup both tests
// and converts a character.
constexpr std::uint8_t kNotHexDigit = 0xFF;

constexpr std::array<std::uint8_t, 256> make_digit_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotHexDigit);
  for (int digit = 0; digit < 10; ++digit) values['0' + digit] = static_cast<std::uint8_t>(digit);
  for (int digit = 0; digit < 6; ++digit) {
    values['A' + digit] = static_cast<std::uint8_t>(10 + digit);
    values['a' + digit] = static_cast<std::uint8_t>(10 + digit);
  }
  return values;
}

constexpr auto kDigitValues = make_digit_values();

// The data length that types 01 to 05 must have.
constexpr std::uint8_t fixed_length_of(std::uint8_t type) {
  // The default covers the start address types 03 and 05; read_record has dealt with data and with
  // types above 05 before it asks.
  switch (type) {
    case kEndOfFile:
      return 0;
    case kExtendedSegmentAddress:
    case kExtendedLinearAddress:
      return 2;
    default:
      return 4;
  }
}

// High byte first: 0x12, 0x34 give 0x1234. The caller makes sure that both bytes exist.
std::uint16_t word_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

}  // namespace

bool is_intel_hex(std::span<const std::uint8_t> head) {
  head = head.first(std::min(head.size(), kDetectionLength));
  return !head.empty() && head.front() == kRecordMark &&
         std::find(head.begin(), head.end(), 0) == head.end();
}

// Appends to the decoder's message buffer, cutting what would not fit.
class Decoder::MessageText {
 public:
  // The length is a reference to the decoder's own count, so a MessageText returned by value goes
  // on appending where the last one stopped.
  MessageText(std::span<char> buffer, std::size_t& length) : buffer_(buffer), length_(length) {}

  MessageText& text(std::string_view words) {
    // Since the length never passes the buffer's size, the subtraction cannot wrap; with a full
    // buffer, count is 0.
    const std::size_t count = std::min(words.size(), buffer_.size() - length_);
    std::copy_n(words.begin(), count, buffer_.begin() + static_cast<std::ptrdiff_t>(length_));
    length_ += count;
    return *this;
  }

  MessageText& decimal(std::uint64_t value) { return number(value, 10, 1); }

  // "0x" and upper-case digits, at least `min_digits` of them.
  MessageText& hex(std::uint64_t value, int min_digits) {
    text("0x");
    return number(value, 16, min_digits);
  }

  // A printable character in quotes, any other byte by its value.
  MessageText& character(std::uint8_t byte) {
    if (byte > ' ' && byte < 0x7F) {
      const char quoted[] = {'\'', static_cast<char>(byte), '\''};
      return text({quoted, sizeof quoted});
    }
    return hex(byte, 2);
  }

 private:
  MessageText& number(std::uint64_t value, int base, int min_digits) {
    // The largest 64-bit value takes 20 decimal digits, so the conversion has room and its error
    // code needs no check.
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value, base).ptr;
    const auto count = static_cast<int>(end - digits);
    for (int pad = count; pad < min_digits; ++pad) text("0");
    for (char* at = digits; at != end; ++at) {
      if (*at >= 'a') *at = static_cast<char>(*at - 'a' + 'A');
    }
    return text({digits, static_cast<std::size_t>(count)});
  }

  std::span<char> buffer_;
  std::size_t& length_;
};

// The clamp keeps the image smaller than the window, on which the placing in place_data relies.
Decoder::Decoder(std::uint32_t image_limit) : image_limit_(std::min(image_limit, kMaxImageSize)) {}

// Takes the line as an argument because finish() may name the line before the current one.
Decoder::MessageText Decoder::fail(FaultKind kind, std::uint64_t line) {
  fault_ = {kind, line};
  message_length_ = 0;
  MessageText message(message_, message_length_);
  message.text("Intel HEX line ").decimal(line).text(": ");
  return message;
}

// The character just taken, in the column it stands in.
Decoder::MessageText Decoder::fail_at_character(std::uint8_t character) {
  return fail(FaultKind::bad_character, line_)
      .text("bad character ")
      .character(character)
      .text(" in column ")
      .decimal(column_);
}

// The CR taken last: the character after it is no LF.
void Decoder::fail_at_carriage_return() {
  fail(FaultKind::bad_character, line_)
      .text("carriage return in column ")
      .decimal(column_)
      .text(" without a line feed");
}

bool Decoder::feed(std::span<const std::uint8_t> text) {
  if (finished_) return fault_.kind == FaultKind::none;
  for (std::size_t at = 0; at < text.size() && fault_.kind == FaultKind::none;) {
    // Nearly every character of a text is a record's digit.
    if (place_ == Place::record && !carriage_return_pending_) {
      at = read_digits(text, at);
      if (at == text.size()) break;
    }
    take(text[at++]);
  }
  return fault_.kind == FaultKind::none;
}

std::size_t Decoder::read_digits(std::span<const std::uint8_t> text, std::size_t at) {
  const std::size_t start = at;
  // Counted in a local: the stores into the record's bytes could alias a
  // member.
  std::uint64_t count = digit_count_;
  for (; at < text.size(); ++at, ++count) {
    const std::uint8_t value = kDigitValues[text[at]];
    if (value == kNotHexDigit) break;
    // A line too long for any record is only counted: its length field
    // cannot match it.
    if (const std::uint64_t byte = count / 2; byte < kMaxRecordBytes) {
      // The high digit overwrites what an earlier record left in the byte, and the low digit is
      // then merged in: '3' stores 0x30, 'A' makes it 0x3A. As the count outlives the call, a byte
      // may be split between two pieces.
      record_[byte] =
          static_cast<std::uint8_t>(count % 2 == 0 ? value << 4 : record_[byte] | value);
    }
  }
  digit_count_ = count;
  column_ += at - start;
  return at;
}

void Decoder::take(std::uint8_t character) {
  if (place_ == Place::text_ended) {
    if (character == kLineFeed) {
      ++line_;
      column_ = 0;
      return;
    }
    ++column_;
    if (character != kCarriageReturn && character != kCtrlZ) {
      fail(FaultKind::text_after_end, line_).text("text after the end-of-file record");
    }
    return;
  }
  // Runs before the column is advanced, so a fault here still names the column of the CR.
  if (carriage_return_pending_) {
    carriage_return_pending_ = false;
    if (character != kLineFeed) {
      fail_at_carriage_return();
      return;
    }
  }
  if (character == kLineFeed) {
    end_line();
    return;
  }
  ++column_;
  if (character == kCarriageReturn) {
    carriage_return_pending_ = true;
    return;
  }
  if (character == kCtrlZ) {
    end_text_at_ctrl_z();
    return;
  }

  if (place_ == Place::line_start) {
    // Tested before the colon, so a further record after the end record is refused as text after
    // the end, while empty lines pass.
    if (end_record_seen_) {
      fail(FaultKind::text_after_end, line_).text("text after the end-of-file record");
    } else if (character != kRecordMark) {
      fail_at_character(character);
    } else {
      place_ = Place::record;
      digit_count_ = 0;
    }
    return;
  }

  // Inside a record: read_digits took the digits.
  fail_at_character(character);
}

bool Decoder::read_open_record() {
  if (place_ == Place::record) read_record();
  return fault_.kind == FaultKind::none;
}

void Decoder::end_line() {
  if (!read_open_record()) return;
  place_ = Place::line_start;
  ++line_;
  column_ = 0;
}

// DOS and CP/M mark the end of a text with Ctrl-Z; it also ends the line
// it stands on.
void Decoder::end_text_at_ctrl_z() {
  // The open record is read first because it may be the end record itself: ":00000001FF" directly
  // followed by Ctrl-Z is accepted.
  if (!read_open_record()) return;
  if (!end_record_seen_) {
    fail_at_character(kCtrlZ).text(" before the end-of-file record");
    return;
  }
  place_ = Place::text_ended;
}

void Decoder::read_record() {
  if (digit_count_ % 2 != 0) {
    fail(FaultKind::odd_digit_count, line_)
        .text("odd number of hex digits (")
        .decimal(digit_count_)
        .text(")");
    return;
  }
  const std::uint64_t byte_count = digit_count_ / 2;
  // Keeps the subtraction below from wrapping and makes sure the length byte comes from this line,
  // not from the record before.
  if (byte_count < kRecordOverhead) {
    fail(FaultKind::short_record, line_)
        .text("record of ")
        .decimal(byte_count)
        .text(" bytes, at least 5 needed");
    return;
  }
  const std::uint8_t length = record_[0];
  // The length is one byte, so a match also limits the line to 255 + 5 = 260 bytes, which is what
  // record_ holds. Longer lines, whose bytes were not all stored, end here.
  if (const std::uint64_t data_count = byte_count - kRecordOverhead; data_count != length) {
    fail(FaultKind::length_mismatch, line_)
        .text("length ")
        .hex(length, 2)
        .text(", line holds ")
        .hex(data_count, 2)
        .text(" data bytes");
    return;
  }

  const auto record = std::span<const std::uint8_t>(record_).first(byte_count);
  std::uint8_t sum = 0;
  for (const std::uint8_t byte : record.first(byte_count - 1)) {
    sum = static_cast<std::uint8_t>(sum + byte);
  }
  const std::uint8_t given = record.back();
  // For ":0300300002337A1E" the bytes before the last sum to 0xE2, and its negation modulo 256 is
  // 0x1E, the checksum given.
  if (const auto expected = static_cast<std::uint8_t>(-sum); given != expected) {
    fail(FaultKind::bad_checksum, line_)
        .text("checksum ")
        .hex(given, 2)
        .text(", should be ")
        .hex(expected, 2);
    return;
  }

  const std::uint8_t type = record[kTypeAt];
  const auto data = record.subspan(kDataAt, length);
  if (type > kStartLinearAddress) {
    fail(FaultKind::unknown_type, line_).text("unknown record type ").hex(type, 2);
    return;
  }
  if (type == kData) {
    place_data(word_at(record, 1), data);
    return;
  }
  if (const std::uint8_t fixed = fixed_length_of(type); length != fixed) {
    fail(FaultKind::wrong_fixed_length, line_)
        .text("record type ")
        .hex(type, 2)
        .text(" with length ")
        .hex(length, 2)
        .text(", not ")
        .hex(fixed, 2);
    return;
  }
  switch (type) {
    case kEndOfFile:
      end_record_seen_ = true;
      break;
    case kExtendedSegmentAddress:
      // Replaces the base instead of adding to it: 0x1000 gives 0x10000.
      base_address_ = std::uint32_t{word_at(data, 0)} << 4;
      break;
    case kExtendedLinearAddress:
      base_address_ = std::uint32_t{word_at(data, 0)} << 16;
      break;
    default:
      break;  // a start address means nothing to an image
  }
}

void Decoder::place_data(std::uint16_t offset, std::span<const std::uint8_t> data) {
  // With no bytes, size - 1 below would wrap; returning also leaves the image's bounds alone.
  if (data.empty()) return;
  const auto size = static_cast<std::uint32_t>(data.size());
  // 16 bytes at offset 0xFFF0 end exactly at 0xFFFF and pass; 17 do not.
  if (offset + size - 1 > kLastOffset) {
    fail(FaultKind::past_offset_end, line_)
        .text("data at offset ")
        .hex(offset, 4)
        .text(" runs past 0xFFFF");
    return;
  }
  // Neither sum can wrap: the base is at most 0xFFFF0000, the last offset
  // at most 0xFFFF.
  const std::uint32_t first = base_address_ + offset;
  const std::uint32_t last = first + size - 1;
  // The new bounds stay in locals until the whole record is placed.
  const std::uint32_t lowest = has_data_ ? std::min(lowest_, first) : first;
  const std::uint32_t highest = has_data_ ? std::max(highest_, last) : last;
  // Counted in 64 bits because the full 32-bit range would wrap to 0. The check has to precede the
  // writes: it guarantees that different addresses get different places in the window.
  if (const std::uint64_t span = std::uint64_t{highest} - lowest + 1; span > image_limit_) {
    fail(FaultKind::image_too_large, line_)
        .text("image ")
        .hex(lowest, 4)
        .text("-")
        .hex(highest, 4)
        .text(" holds ")
        .decimal(span)
        .text(" bytes, more than ")
        .decimal(image_limit_);
    return;
  }
  if (!has_data_) anchor_ = first;
  for (std::uint32_t index = 0; index < size; ++index) {
    const std::uint32_t address = first + index;
    // Addresses below the anchor wrap to the window's end: with anchor 0x100, address 0xF0 gets
    // place 0xFFF0.
    const std::uint32_t place = (address - anchor_) % kWindowSize;
    std::uint64_t& bits = filled_[place / 64];
    const std::uint64_t bit = std::uint64_t{1} << (place % 64);
    // A set bit means this very address was filled before, even by an equal byte. Bytes already
    // stored from this record stay, but image() returns nothing after a fault.
    if (bits & bit) {
      fail(FaultKind::address_written_twice, line_)
          .text("address ")
          .hex(address, 4)
          .text(" written twice");
      return;
    }
    bits |= bit;
    window_[place] = data[index];
  }
  has_data_ = true;
  lowest_ = lowest;
  highest_ = highest;
}

bool Decoder::finish() {
  if (finished_) return fault_.kind == FaultKind::none;
  // Set before any check, so a repeated call returns the same result and never rotates the window
  // twice.
  finished_ = true;
  if (fault_.kind != FaultKind::none) return false;

  if (carriage_return_pending_) {
    fail_at_carriage_return();
    return false;
  }
  // Reads a last record that has no line end; it may be the end record, so this comes before the
  // test for one.
  if (!read_open_record()) return false;
  if (!end_record_seen_) {
    // The text's last line: the one it ends on, unless that is still empty.
    const std::uint64_t last_line = column_ == 0 && line_ > 1 ? line_ - 1 : line_;
    fail(FaultKind::no_end_record, last_line).text("no end-of-file record");
    return false;
  }
  // Records in ascending order leave the image where it is.
  if (has_data_) {
    // Moves the lowest address to index 0. With anchor 0x100 and lowest address 0xF0, the shift is
    // 0xFFF0, the place where that byte was stored.
    std::rotate(window_.begin(), window_.begin() + (lowest_ - anchor_) % kWindowSize,
                window_.end());
  }
  return true;
}

std::span<const std::uint8_t> Decoder::image() const {
  if (!finished_ || fault_.kind != FaultKind::none || !has_data_) return {};
  // Gaps read as 0x00 because the window starts zeroed and only data bytes are written to it.
  return std::span<const std::uint8_t>(window_).first(highest_ - lowest_ + 1);
}

}  // namespace vxpack::intelhex
