// Intel HEX object files: a decoder that turns the text into the program
// image it describes. Pure code: no I/O and no heap; all its storage is
// inside the Decoder object, so the caller decides where it lives.
//
// The text comes in pieces of any size, split anywhere (inside a record,
// between CR and LF), as a file is read block by block; the decoder keeps
// only the record it is reading, the address state and the image.
//
// What the decoder reads:
//   - Records ":LLAAAATT<data>CC", hex digits in either case, each line
//     ended by LF or CR LF; the last line may end with the text instead.
//   - Type 00 (data) places its bytes at base + AAAA; 01 (end of file)
//     ends the records; 02 (extended segment address) sets the base to
//     its value times 16, 04 (extended linear address) to its value times
//     65536, whichever came last; 03 and 05 (start addresses) are checked
//     and ignored. The address field of types 01 to 05 is not used.
//   - Empty lines (nothing before the line end) anywhere, and after the
//     end-of-file record nothing else. A Ctrl-Z (0x1A), the end-of-text
//     mark of DOS and CP/M, ends the line it stands on and the text; only
//     Ctrl-Z, CR and LF may follow it (CP/M's padding).
//   - A data record of length 0 fills nothing.
//   - The image runs from the lowest address a data record fills to the
//     highest, gaps 0x00; records may come in any order. An image of no
//     byte at all (no data, or only empty records) is no fault here.
//
// What it refuses: the first fault in the text, with its line number and
// a one-line message "Intel HEX line N: ...":
//   - bad character: anything but hex digits after the colon, a line that
//     does not start with a colon (blanks included), a CR not followed by
//     LF, a Ctrl-Z before the end-of-file record;
//   - wrong length: an odd number of hex digits, fewer than the 5 bytes of
//     an empty record, a length field that differs from the data bytes on
//     the line, and types 01 to 05 whose length is not 0, 2, 4, 2, 4;
//   - bad checksum: the message gives the checksum on the line and the one
//     its other bytes call for (the two's complement of their sum);
//   - an unknown record type;
//   - a data record that runs past offset 0xFFFF: readers differ on where
//     such bytes go (on past 0xFFFF with type 04, back to the start of the
//     segment with type 02), and tools split their records before it;
//   - two records writing the same address;
//   - an image larger than the caller's limit, found at the record that
//     makes it so;
//   - no end-of-file record (named at the text's last line), and text
//     after it.
// Within a line, a bad character is found where it stands; then the line
// end checks the length, the checksum, the type, and what the record does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vxpack::intelhex {

// The largest image a decoder holds: 64 KiB less one byte.
inline constexpr std::uint32_t kMaxImageSize = 0xFFFF;

// An object file is Intel HEX exactly when its first byte is a colon and
// no zero byte stands among its first kDetectionLength bytes: where a raw
// object's title would have no end. `head` is the object's first bytes,
// all of them when it is shorter; bytes past kDetectionLength are not
// looked at.
inline constexpr std::size_t kDetectionLength = 256;
bool is_intel_hex(std::span<const std::uint8_t> head);

enum class FaultKind : std::uint8_t {
  none,
  bad_character,
  odd_digit_count,
  short_record,
  length_mismatch,
  bad_checksum,
  unknown_type,
  wrong_fixed_length,
  past_offset_end,
  address_written_twice,
  image_too_large,
  no_end_record,
  text_after_end,
};

struct Fault {
  FaultKind kind = FaultKind::none;
  // Lines count from 1; LF ends a line.
  std::uint64_t line = 0;
};

// Decodes one text. Feed it the text's pieces in order, then finish it.
// It is about 74 KiB: hold it in static storage or a large enough frame.
class Decoder {
 public:
  // An image may hold at most `image_limit` bytes; a larger limit than
  // kMaxImageSize counts as kMaxImageSize.
  explicit Decoder(std::uint32_t image_limit);

  // Reads the next piece of the text. Returns false once the text has a
  // fault; later pieces are then not looked at.
  bool feed(std::span<const std::uint8_t> text);

  // The text has ended. Returns true when it is a sound Intel HEX file,
  // whose image image() then holds. Call it once; no feed after it.
  bool finish();

  const Fault& fault() const { return fault_; }
  // "Intel HEX line N: ...", without a line end; empty while no fault.
  std::string_view message() const { return {message_.data(), message_length_}; }

  // After finish() returned true: the bytes from the lowest address a
  // data record filled to the highest, gaps 0x00. Empty when no record
  // held data.
  std::span<const std::uint8_t> image() const;
  // The image's first address (a 32-bit linear address); 0 when empty.
  std::uint32_t image_address() const { return image().empty() ? 0 : lowest_; }

 private:
  // The bytes of the longest record: length, address (2), type, 255 data
  // bytes, checksum.
  static constexpr std::size_t kMaxRecordBytes = 260;
  // The image's bytes sit at their address modulo the window's size: as
  // no image spans more than kMaxImageSize bytes, no two of its addresses
  // share a place, whatever the addresses are. finish() turns the window
  // so that the image starts at its beginning.
  static constexpr std::uint32_t kWindowSize = 0x10000;
  static_assert(kWindowSize > kMaxImageSize);
  static constexpr std::size_t kMessageCapacity = 128;

  enum class Place : std::uint8_t { line_start, record, text_ended };

  // Takes one character, but none of the hex digits inside a record:
  // read_digits reads those, up to the first other character, and returns
  // where that stands.
  void take(std::uint8_t character);
  std::size_t read_digits(std::span<const std::uint8_t> text, std::size_t at);
  void end_line();
  void end_text_at_ctrl_z();
  void read_record();
  // Reads the record the text is in, if any; whether no fault stands.
  bool read_open_record();
  void place_data(std::uint16_t offset, std::span<const std::uint8_t> data);

  // Writes the message of a fault, after its "Intel HEX line N: ".
  class MessageText;
  // Records the fault; the text stops there, so it is the first.
  MessageText fail(FaultKind kind, std::uint64_t line);
  MessageText fail_at_character(std::uint8_t character);
  void fail_at_carriage_return();

  std::uint32_t image_limit_;

  Place place_ = Place::line_start;
  bool carriage_return_pending_ = false;
  bool end_record_seen_ = false;
  bool finished_ = false;
  std::uint64_t line_ = 1;
  // Characters taken on the current line; the last one's column.
  std::uint64_t column_ = 0;

  // The record being read: its bytes as far as they fit, and the number of
  // hex digits on the line so far.
  std::array<std::uint8_t, kMaxRecordBytes> record_{};
  std::uint64_t digit_count_ = 0;

  // Added to a data record's offset: set by types 02 and 04.
  std::uint32_t base_address_ = 0;
  bool has_data_ = false;
  std::uint32_t lowest_ = 0;
  std::uint32_t highest_ = 0;
  // The address at the window's first place: the first data record's. An
  // image spans less than the window, so its addresses keep apart modulo
  // its size.
  std::uint32_t anchor_ = 0;
  std::array<std::uint8_t, kWindowSize> window_{};
  // One bit for each place of the window that a record has filled.
  std::array<std::uint64_t, kWindowSize / 64> filled_{};

  Fault fault_;
  std::array<char, kMessageCapacity> message_{};
  std::size_t message_length_ = 0;
};

}  // namespace vxpack::intelhex
