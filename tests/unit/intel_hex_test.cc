// The Intel HEX decoder, by value: texts and the images they describe, the
// same whatever pieces the text comes in, one table of faults with their
// exact messages, and the Intel HEX that binutils and SDCC write.
#include "intelhex/intel_hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/intel_hex_outcome.h"
#include "support/objects.h"
#include "support/run_contract.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

using intelhex::FaultKind;
using intelhex::kMaxImageSize;

using Outcome = IntelHexOutcome;

// Checks the Intel HEX decoder by building small texts, decoding them and comparing verdict, image
// bytes, lowest address, fault kind, line and message. Texts come from a record builder that
// computes its own checksums, from literals where a record must be wrong, and from objcopy and the
// SDCC tools run in a temporary directory. Most go through one helper that hands the text over in
// chosen pieces. The tables of sound and faulty texts serve twice: first whole against their
// expected outcomes, then cut at varying offsets against the outcome of the whole text. Tests that
// need an outside tool skip themselves when its configured path is empty.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Feeds `text` cut at each of `cuts` (ascending offsets), then finishes.
Outcome decode_in_pieces(std::string_view text, const std::vector<std::size_t>& cuts,
                         std::uint32_t limit = kMaxImageSize) {
  // These two variables live outside the callback and are captured by reference, so they carry the
  // position from one call to the next. With 10 characters and cuts {4} the callback returns 4,
  // then 6, and 0 if it is asked again.
  std::size_t piece = 0;
  std::size_t from = 0;
  return decode_intel_hex(as_bytes(text), limit, [&] {
    // Once the cuts are used up the end of the text takes their place, so the last piece is
    // whatever remains. Cuts must ascend and stay within the text: a cut below the previous one
    // would make the unsigned subtraction wrap to a huge size.
    const std::size_t to = piece < cuts.size() ? cuts[piece++] : text.size();
    const std::size_t size = to - from;
    from = to;
    return size;
  });
}

// With no cuts, the first size the callback returns is the whole length, so the text goes over in
// one piece.
Outcome decode(std::string_view text, std::uint32_t limit = kMaxImageSize) {
  return decode_in_pieces(text, {}, limit);
}

// One record line with its checksum, written here apart from the decoder.
std::string record(std::uint8_t type, std::uint16_t offset, const std::vector<std::uint8_t>& data,
                   std::string_view line_end = "\n") {
  // The bytes follow the order on the line: data count, offset with its high byte first, type. The
  // count is cut to one byte, so a caller must pass at most 255 data bytes for the record to be
  // sound.
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()),
                                     static_cast<std::uint8_t>(offset >> 8),
                                     static_cast<std::uint8_t>(offset & 0xFF), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  // The checksum brings the sum of all the record's bytes to 0 modulo 256. For the bytes 48 69 00
  // C9 at offset 0 the sum is 0x17E, its low byte 0x7E, and the checksum 0x82. When the low byte
  // is 0 the subtraction gives 0x100, which the cast turns into 0x00.
  bytes.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
  std::string line = ":";
  for (const std::uint8_t byte : bytes) {
    // Room for two digits and the terminating zero that snprintf writes.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    line += digits;
  }
  // The line end is the caller's choice, which lets the tables build CR LF lines, lines ended by
  // CR alone, and a blank after the checksum.
  return line + std::string(line_end);
}

std::string data(std::uint16_t offset, const std::vector<std::uint8_t>& bytes) {
  return record(0x00, offset, bytes);
}
// Gives the upper 16 bits of the addresses that follow: linear_base(0x0001) moves offset 0x0000 to
// 0x10000.
std::string linear_base(std::uint16_t upper) {
  return record(0x04, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}
// The segment counts in units of 16 bytes: 0x1234 makes the base 0x12340, so a byte at offset
// 0x0010 lands at 0x12350.
std::string segment_base(std::uint16_t segment) {
  return record(0x02, 0,
                {static_cast<std::uint8_t>(segment >> 8), static_cast<std::uint8_t>(segment)});
}
// Written out by hand instead of built by record(), so the checksum is fixed here: the only byte
// that is not zero is the type 01, and 0x100 - 0x01 is 0xFF.
const std::string kEnd = ":00000001FF\n";

// Copies by range, so zero bytes inside the data are kept; building the string from a character
// pointer would stop at the first one.
std::string bytes_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

std::string lower_case(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, and a plain char may be negative. Colons, decimal digits and line ends come through
  // unchanged.
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return text;
}

// The title Hi, its zero byte and one byte of code, in one record at 0.
const std::string kHiImage = bytes_of({'H', 'i', 0x00, 0xC9});
const std::string kHi = data(0x0000, {'H', 'i', 0x00, 0xC9});

// A file of four 16-byte records at 0x0100, as published with the format's
// description, and its 64 bytes.
const std::string kPublishedFile =
    ":10010000214601360121470136007EFE09D2190140\n"
    ":100110002146017E17C20001FF5F16002148011928\n"
    ":10012000194E79234623965778239EDA3F01B2CAA7\n"
    ":100130003F0156702B5E712B722B732146013421C7\n"
    ":00000001FF\n";
const std::string kPublishedImage = bytes_of({
    0x21, 0x46, 0x01, 0x36, 0x01, 0x21, 0x47, 0x01, 0x36, 0x00, 0x7E, 0xFE, 0x09, 0xD2, 0x19, 0x01,
    0x21, 0x46, 0x01, 0x7E, 0x17, 0xC2, 0x00, 0x01, 0xFF, 0x5F, 0x16, 0x00, 0x21, 0x48, 0x01, 0x19,
    0x19, 0x4E, 0x79, 0x23, 0x46, 0x23, 0x96, 0x57, 0x78, 0x23, 0x9E, 0xDA, 0x3F, 0x01, 0xB2, 0xCA,
    0x3F, 0x01, 0x56, 0x70, 0x2B, 0x5E, 0x71, 0x2B, 0x72, 0x2B, 0x73, 0x21, 0x46, 0x01, 0x34, 0x21,
});

TEST(IntelHex, ObjectIsIntelHexWhenItsTitleCouldHaveNoEnd) {
  // Longer than 256 characters, so that the cases below can put a zero byte on either side of that
  // boundary. 255 colons and a zero make the zero the 256th byte, which means a raw object; 256
  // colons push it to the 257th, where it no longer counts.
  const std::string colons(300, ':');
  struct Case {
    const char* what;
    std::string head;
    bool intel_hex;
  };
  // The raw object that starts with a colon is built with an explicit length of 5, since a plain
  // literal would end at its zero byte and the case would then look like text.
  const Case cases[] = {
      {"a text", kEnd, true},
      {"a colon alone", ":", true},
      {"a raw object whose title starts with a colon", std::string(":Hi\0\xC9", 5), false},
      {"a zero byte as the 256th byte", colons.substr(0, 255) + '\0', false},
      {"a zero byte only after 256 bytes", colons.substr(0, 256) + '\0', true},
      {"a raw object", kHiImage, false},
      {"a text that starts with a blank", " " + kEnd, false},
      {"an empty object", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(intelhex::is_intel_hex(as_bytes(c.head)), c.intel_hex);
  }
}

// One text the decoder must accept. The image runs from the lowest address written to the highest,
// gaps included, and the address is that of its first byte; an empty image is expected at address
// 0.
struct SoundCase {
  const char* what;
  std::string text;
  std::string image;
  std::uint32_t address;
  std::uint32_t limit = kMaxImageSize;
};

// Returned by a function because two tests walk the same table, once for the expected values and
// once for cuts at varying offsets.
std::vector<SoundCase> sound_cases() {
  // Images are worked out by address, not by the order of records. In the zero-filled gap, 0x8000
  // holds 1, 2 and 0x8005 holds 3, so three zeros stand for 0x8002 to 0x8004. The largest image
  // runs from 0x10004 to 0x20002, which is 0x20002 - 0x10004 + 1 = 65535 bytes, the full limit,
  // although its high end is written first.
  return {
      {"the published file", kPublishedFile, kPublishedImage, 0x0100},
      {"lower-case digits", lower_case(kPublishedFile), kPublishedImage, 0x0100},
      {"CR LF line ends", record(0, 0, {'H', 'i', 0, 0xC9}, "\r\n") + ":00000001FF\r\n", kHiImage,
       0},
      {"no line end after the end-of-file record", kHi + ":00000001FF", kHiImage, 0},
      {"blank lines before, between and after", "\n\r\n" + kHi + "\n" + kEnd + "\n\r\n\n", kHiImage,
       0},
      {"Ctrl-Z right after the end-of-file record", kHi + ":00000001FF\x1A", kHiImage, 0},
      {"Ctrl-Z padding after the last line end", kHi + kEnd + std::string(100, '\x1A'), kHiImage,
       0},
      {"line ends after Ctrl-Z", kHi + kEnd + "\x1A\r\n\n\r\x1A", kHiImage, 0},
      {"an end-of-file record with an address", kHi + ":00FFFF0101\n", kHiImage, 0},
      {"a gap filled with zeros", data(0x8000, {1, 2}) + data(0x8005, {3}) + kEnd,
       bytes_of({1, 2, 0, 0, 0, 3}), 0x8000},
      {"records in descending order", data(0x0010, {3, 4}) + data(0x000E, {1, 2}) + kEnd,
       bytes_of({1, 2, 3, 4}), 0x000E},
      {"the lowest record last, after a gap",
       data(0x0040, {9}) + data(0x0020, {8}) + data(0x0010, {7}) + kEnd,
       bytes_of({7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8}) + std::string(31, '\0') +
           "\x09",
       0x0010},
      // Its place is the window's last: the image turns by all but one.
      {"the lowest byte just below the first record",
       data(0x8000, {2, 3}) + data(0x7FFF, {1}) + kEnd, bytes_of({1, 2, 3}), 0x7FFF},
      {"an extended linear address", linear_base(0x0001) + data(0x0000, {5, 6}) + kEnd,
       bytes_of({5, 6}), 0x10000},
      {"an image across a 64 KiB boundary, the upper part first",
       linear_base(0x0002) + data(0x0000, {3, 4}) + linear_base(0x0001) + data(0xFFFE, {1, 2}) +
           kEnd,
       bytes_of({1, 2, 3, 4}), 0x1FFFE},
      {"an extended segment address", segment_base(0x1234) + data(0x0010, {7}) + kEnd,
       bytes_of({7}), 0x12350},
      {"the last base given counts",
       segment_base(0x1000) + linear_base(0x0003) + data(0, {1}) + kEnd, bytes_of({1}), 0x30000},
      {"start addresses are ignored",
       record(0x03, 0, {0x12, 0x34, 0x56, 0x78}) + kHi + record(0x05, 0, {0, 0, 0, 0}) + kEnd,
       kHiImage, 0},
      {"an empty data record fills nothing",
       data(0x0100, {}) + data(0x0004, {1}) + data(0x0000, {}) + kEnd, bytes_of({1}), 0x0004},
      {"no data at all: an empty image", kEnd, "", 0},
      {"a byte at offset 0xFFFF", data(0xFFFF, {0xAA}) + kEnd, bytes_of({0xAA}), 0xFFFF},
      {"the highest address there is", linear_base(0xFFFF) + data(0xFFFE, {1, 2}) + kEnd,
       bytes_of({1, 2}), 0xFFFFFFFE},
      {"an image exactly as large as the limit", data(0x0002, {3, 4}) + data(0x0000, {1, 2}) + kEnd,
       bytes_of({1, 2, 3, 4}), 0, 4},
      {"the largest image, its first and last bytes in far apart records",
       linear_base(0x0002) + data(0x0002, {0xBB}) + linear_base(0x0001) + data(0x0004, {0xAA}) +
           kEnd,
       "\xAA" + std::string(kMaxImageSize - 2, '\0') + "\xBB", 0x10004},
  };
}

TEST(IntelHex, SoundTextsGiveTheirImages) {
  for (const SoundCase& c : sound_cases()) {
    SCOPED_TRACE(c.what);
    // The limit goes along with the text, since one case sets it to 4 to fill it exactly.
    const Outcome outcome = decode(c.text, c.limit);
    EXPECT_TRUE(outcome.sound) << outcome.message;
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(outcome.image, c.image);
    EXPECT_EQ(outcome.address, c.address);
  }
}

// One text the decoder must refuse, with the single fault it must report. The message is compared
// whole, so a change of wording in the decoder needs the same change here.
struct FaultCase {
  const char* what;
  std::string text;
  FaultKind kind;
  std::uint64_t line;
  std::string message;
  // Lowered by the cases that need a small limit, so a few bytes are enough to exceed it; 0 leaves
  // no room for even one byte.
  std::uint32_t limit = kMaxImageSize;
};

// An entry should hold one fault, or two on purpose to fix which comes first. A bad character wins
// over a wrong length on its line, and a bad checksum wins over an unknown type. Between lines,
// the earlier line wins whatever its kind.
std::vector<FaultCase> fault_cases() {
  // Columns count from 1 with the colon as column 1: a record of one data byte takes 13
  // characters, so a blank after it is in column 14. The overlong line has 8 + 600 digits, which
  // are 304 bytes; less the 5 that are not data, 299 or 0x12B remain, more than a length byte can
  // state. Where two bases meet, segment 0x1000 and linear 0x0001 both mean 0x10000, so the second
  // byte of the last data record hits the 0x10001 already written.
  return {
      // Characters.
      {"a digit that is no hex digit", kHi + ":0400100048G900C9D8\n" + kEnd,
       FaultKind::bad_character, 2, "Intel HEX line 2: bad character 'G' in column 12"},
      {"a line that does not start with a colon", kHi + "00000001FF\n", FaultKind::bad_character, 2,
       "Intel HEX line 2: bad character '0' in column 1"},
      {"a blank before the colon", " " + kEnd, FaultKind::bad_character, 1,
       "Intel HEX line 1: bad character 0x20 in column 1"},
      {"a blank after the checksum", record(0, 0, {1}, " \n") + kEnd, FaultKind::bad_character, 1,
       "Intel HEX line 1: bad character 0x20 in column 14"},
      {"a zero byte", kHi + std::string(":00\0", 4) + kEnd, FaultKind::bad_character, 2,
       "Intel HEX line 2: bad character 0x00 in column 4"},
      {"a byte above 0x7F", "\n:\xE9" + kEnd, FaultKind::bad_character, 2,
       "Intel HEX line 2: bad character 0xE9 in column 2"},
      {"lines ended by CR alone", record(0, 0, {1}, "\r") + ":00000001FF\r",
       FaultKind::bad_character, 1,
       "Intel HEX line 1: carriage return in column 14 without a line feed"},
      {"a CR as the text's last character", kHi + ":00000001FF\r", FaultKind::bad_character, 2,
       "Intel HEX line 2: carriage return in column 12 without a line feed"},
      {"a Ctrl-Z before the end-of-file record", kHi + "\x1A" + kEnd, FaultKind::bad_character, 2,
       "Intel HEX line 2: bad character 0x1A in column 1 before the end-of-file record"},
      {"a bad character comes before the length on its line", ":0300000001G\n" + kEnd,
       FaultKind::bad_character, 1, "Intel HEX line 1: bad character 'G' in column 12"},
      // Lengths.
      {"an odd number of digits", kHi + ":0000000\n" + kEnd, FaultKind::odd_digit_count, 2,
       "Intel HEX line 2: odd number of hex digits (7)"},
      {"a colon alone", ":\n" + kEnd, FaultKind::short_record, 1,
       "Intel HEX line 1: record of 0 bytes, at least 5 needed"},
      {"four bytes", kHi + ":00000001\n" + kEnd, FaultKind::short_record, 2,
       "Intel HEX line 2: record of 4 bytes, at least 5 needed"},
      {"a length field above the data on the line", ":05000000486900C9D0\n" + kEnd,
       FaultKind::length_mismatch, 1, "Intel HEX line 1: length 0x05, line holds 0x04 data bytes"},
      {"a length field below the data on the line", ":03000000486900C9D0\n" + kEnd,
       FaultKind::length_mismatch, 1, "Intel HEX line 1: length 0x03, line holds 0x04 data bytes"},
      {"a line longer than any record", ":FF000000" + std::string(600, '0') + "\n" + kEnd,
       FaultKind::length_mismatch, 1, "Intel HEX line 1: length 0xFF, line holds 0x12B data bytes"},
      {"an end-of-file record with data", kHi + record(0x01, 0, {0}), FaultKind::wrong_fixed_length,
       2, "Intel HEX line 2: record type 0x01 with length 0x01, not 0x00"},
      {"an extended segment address of one byte", record(0x02, 0, {0x10}) + kEnd,
       FaultKind::wrong_fixed_length, 1,
       "Intel HEX line 1: record type 0x02 with length 0x01, not 0x02"},
      {"an extended linear address of three bytes", record(0x04, 0, {0, 1, 2}) + kEnd,
       FaultKind::wrong_fixed_length, 1,
       "Intel HEX line 1: record type 0x04 with length 0x03, not 0x02"},
      {"a start segment address of two bytes", record(0x03, 0, {0, 1}) + kEnd,
       FaultKind::wrong_fixed_length, 1,
       "Intel HEX line 1: record type 0x03 with length 0x02, not 0x04"},
      {"a start linear address of no byte", record(0x05, 0, {}) + kEnd,
       FaultKind::wrong_fixed_length, 1,
       "Intel HEX line 1: record type 0x05 with length 0x00, not 0x04"},
      // Checksum and type.
      {"a checksum one too low", kHi + ":04001000486900C971\n" + kEnd, FaultKind::bad_checksum, 2,
       "Intel HEX line 2: checksum 0x71, should be 0x72"},
      {"a data byte changed, the checksum kept", ":04000000486901C982\n" + kEnd,
       FaultKind::bad_checksum, 1, "Intel HEX line 1: checksum 0x82, should be 0x81"},
      {"an unknown record type", record(0x06, 0, {}) + kEnd, FaultKind::unknown_type, 1,
       "Intel HEX line 1: unknown record type 0x06"},
      {"a bad checksum comes before an unknown type", ":00000006FF\n" + kEnd,
       FaultKind::bad_checksum, 1, "Intel HEX line 1: checksum 0xFF, should be 0xFA"},
      // The end of the records.
      {"no end-of-file record", kHi + data(0x0004, {1}), FaultKind::no_end_record, 2,
       "Intel HEX line 2: no end-of-file record"},
      {"no end-of-file record nor a last line end", kHi + ":0100040001FA", FaultKind::no_end_record,
       2, "Intel HEX line 2: no end-of-file record"},
      {"no end-of-file record, blank lines at the end", kHi + "\n\n", FaultKind::no_end_record, 3,
       "Intel HEX line 3: no end-of-file record"},
      {"an empty text", "", FaultKind::no_end_record, 1, "Intel HEX line 1: no end-of-file record"},
      {"data after the end-of-file record", kEnd + kHi, FaultKind::text_after_end, 2,
       "Intel HEX line 2: text after the end-of-file record"},
      {"a second end-of-file record after a blank line", kEnd + "\n" + kEnd,
       FaultKind::text_after_end, 3, "Intel HEX line 3: text after the end-of-file record"},
      {"a word after the end-of-file record", ":00000001FF\r\nend", FaultKind::text_after_end, 2,
       "Intel HEX line 2: text after the end-of-file record"},
      {"text after Ctrl-Z", kEnd + "\x1A\n\x1A" + kHi, FaultKind::text_after_end, 3,
       "Intel HEX line 3: text after the end-of-file record"},
      // What data records do.
      {"a record that runs past offset 0xFFFF", data(0xFFFF, {1, 2}) + kEnd,
       FaultKind::past_offset_end, 1, "Intel HEX line 1: data at offset 0xFFFF runs past 0xFFFF"},
      {"the same address twice", data(0x0010, {1, 2, 3}) + data(0x0012, {4}) + kEnd,
       FaultKind::address_written_twice, 2, "Intel HEX line 2: address 0x0012 written twice"},
      {"an address reached through a segment and a linear base",
       segment_base(0x1000) + data(0x0001, {1}) + linear_base(0x0001) + data(0x0000, {1, 2}) + kEnd,
       FaultKind::address_written_twice, 4, "Intel HEX line 4: address 0x10001 written twice"},
      {"addresses 64 KiB apart, as the image grows downward",
       linear_base(0x0001) + data(0x0000, {1}) + linear_base(0x0000) + data(0x0001, {2}),
       FaultKind::image_too_large, 4,
       "Intel HEX line 4: image 0x0001-0x10000 holds 65536 bytes, more than 65535"},
      {"an image one byte over the limit", data(0x0002, {3, 4, 5}) + data(0x0000, {1, 2}) + kEnd,
       FaultKind::image_too_large, 2,
       "Intel HEX line 2: image 0x0000-0x0004 holds 5 bytes, more than 4", 4},
      {"far apart records", data(0x0000, {1}) + linear_base(0x8000) + data(0x0000, {1}) + kEnd,
       FaultKind::image_too_large, 3,
       "Intel HEX line 3: image 0x0000-0x80000000 holds 2147483649 bytes, more than 65535"},
      {"no room at all", data(0x0000, {1}) + kEnd, FaultKind::image_too_large, 1,
       "Intel HEX line 1: image 0x0000-0x0000 holds 1 bytes, more than 0", 0},
      // The first fault counts.
      {"a bad checksum before a bad character", ":0100000001FF\n:0100000001FG\n",
       FaultKind::bad_checksum, 1, "Intel HEX line 1: checksum 0xFF, should be 0xFE"},
  };
}

TEST(IntelHex, FaultyTextsAreRefusedAtTheirFirstFault) {
  for (const FaultCase& c : fault_cases()) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = decode(c.text, c.limit);
    EXPECT_FALSE(outcome.sound);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.line, c.line);
    EXPECT_EQ(outcome.message, c.message);
    // Nothing decoded before the fault may show in the outcome, even where earlier records were
    // sound, as in the cases that begin with the good record.
    EXPECT_EQ(outcome.image, "");
    EXPECT_EQ(outcome.address, 0u);
  }
}

// The run hands the decoder whatever blocks it reads: every text must give
// the same outcome cut at any offset, and taken byte by byte.
TEST(IntelHex, OutcomeDoesNotDependOnThePieces) {
  // Each text keeps its own limit, because decoding a case made for a small limit under the
  // default one would reach a different outcome.
  std::vector<std::pair<std::string, std::uint32_t>> texts;
  for (const SoundCase& c : sound_cases()) texts.emplace_back(c.text, c.limit);
  for (const FaultCase& c : fault_cases()) texts.emplace_back(c.text, c.limit);

  for (const auto& [text, limit] : texts) {
    SCOPED_TRACE(text);
    // The reference is the outcome in one piece, whose values the two table tests check; here only
    // equality with it matters.
    const Outcome whole = decode(text, limit);
    // Both ends are included: cut 0 makes the first piece empty, and a cut at the text's length
    // puts everything in the first piece. The cuts between them split records inside a digit pair
    // and separate CR from LF.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      ASSERT_EQ(decode_in_pieces(text, {cut}, limit), whole) << "cut at " << cut;
    }
    std::vector<std::size_t> every_byte(text.size());
    // Offsets 0, 1, 2 and so on: a text of three characters yields pieces of 0, 1, 1 and 1
    // characters, the last one taken from the text's end and not from a cut.
    for (std::size_t at = 0; at < text.size(); ++at) every_byte[at] = at;
    ASSERT_EQ(decode_in_pieces(text, every_byte, limit), whole) << "byte by byte";
  }
}

// A run cannot reach the decoder's own limit: the largest it passes is the
// group file's. A limit above the decoder's counts as the decoder's.
TEST(IntelHex, LimitAboveTheLargestImageCountsAsTheLargest) {
  const std::string text =
      data(0x0000, {1}) + linear_base(0x0001) + data(0x0000, {2}) + kEnd;  // 65537 bytes
  // If the limit were taken as given, this text would fit and be accepted; the message must name
  // 65535 instead of the number passed.
  const Outcome outcome = decode(text, 0xFFFFFFFF);
  EXPECT_EQ(outcome.kind, FaultKind::image_too_large);
  EXPECT_EQ(outcome.message,
            "Intel HEX line 3: image 0x0000-0x10000 holds 65537 bytes, more than 65535");
}

// The pieces a run hands over: its head, then blocks.
std::vector<std::size_t> cuts_of_a_run(std::size_t text_size) {
  std::vector<std::size_t> cuts;
  // The first cut ends the head, and the later ones are a block apart. The last partial block
  // needs no cut, since decode_in_pieces hands over the rest by itself. A text no longer than the
  // head gets no cuts and goes over whole.
  for (std::size_t at = kHeadLength; at < text_size; at += kBlockSize) cuts.push_back(at);
  return cuts;
}

// A file as a packer meets it: many records of a 60 KiB program, the image
// of each byte its own.
TEST(IntelHex, LargeProgramInBlocksOfTheRun) {
  std::string text;
  std::string image;
  // 60 KiB in steps of 32 give 1920 records. The last starts at 0x1000 + 0xEFE0 = 0xFFE0 and ends
  // exactly at 0xFFFF, so the 16-bit offset never overflows and no base record is needed. A larger
  // program or a higher start would break both.
  for (std::uint32_t at = 0; at < 60 * 1024; at += 32) {
    std::vector<std::uint8_t> bytes(32);
    // The values depend on the address, so neighbouring records differ and a swap of two shows up:
    // the record at 0 begins 0, 2, 4, 7, while the one at 32 begins with 74.
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>((at + i) * 7 / 3);
    text += record(0, static_cast<std::uint16_t>(0x1000 + at), bytes, "\r\n");
    image += bytes_of(bytes);
  }
  text += kEnd;
  const Outcome outcome = decode_in_pieces(text, cuts_of_a_run(text.size()));

  EXPECT_TRUE(outcome.sound) << outcome.message;
  EXPECT_EQ(outcome.address, 0x1000u);
  EXPECT_EQ(outcome.image, image);
}

// Once the text is refused, nothing after the fault changes the outcome.
TEST(IntelHex, PiecesAfterAFaultAreNotRead) {
  // Drives the decoder directly instead of through the helper, because the return value of each
  // feed and the state after a refusal are what is checked.
  const auto decoder = std::make_unique<intelhex::Decoder>(kMaxImageSize);
  // The bytes 01 00 00 00 01 add up to 2, so the checksum had to be 0xFE.
  EXPECT_FALSE(decoder->feed(as_bytes(":0100000001FF\n")));
  // This piece holds both a bad character and a proper end-of-file record: neither may replace the
  // first fault or make the text count as complete. The joined string is a temporary, but it lives
  // until the call returns, so the view of it stays valid that long.
  EXPECT_FALSE(decoder->feed(as_bytes("garbage\n" + kEnd)));
  EXPECT_FALSE(decoder->finish());
  EXPECT_EQ(decoder->fault().line, 1u);
  EXPECT_EQ(decoder->message(), "Intel HEX line 1: checksum 0xFF, should be 0xFE");
}

// The build must define this macro as the root of the source tree; the example program is read
// from below it.
const std::filesystem::path kSourceDir = VXPACK_SOURCE_DIR;

// binutils' objcopy turns a raw object into Intel HEX: its records, 16
// data bytes each, split where 64 KiB end, with segment records (02, 03)
// below 1 MiB and linear ones (04, 05) above. Decoding must give back the
// object's bytes at the address given.
TEST(IntelHexFromTools, ObjcopyOfARawObjectGivesItBack) {
  // The build leaves the path empty when the tool was not found. The skip returns from the test at
  // once, so nothing below runs without a tool.
  if (std::string_view(VXPACK_OBJCOPY).empty())
    GTEST_SKIP() << "objcopy not found (Debian: binutils)";
  struct Case {
    const char* what;
    std::string object;
    // Without a value, no address option is passed to objcopy and the image is expected at 0.
    std::optional<std::uint32_t> address;
    std::string record_shown;  // a record the text must hold, to be sure of its kind
  };
  // The sizes and addresses are picked around boundaries: 65517 bytes from 0xF000 end at 0x1EFEC,
  // past the first 64 KiB, and 65535 bytes from 0x10001 end at 0x1FFFF. The record prefixes name
  // two data bytes, offset 0 and type 02 or 04.
  const Case cases[] = {
      {"the example program", read_file(kSourceDir / "examples" / "hello.obj"), std::nullopt, ""},
      {"a single zero byte", std::string(1, '\0'), std::nullopt, ""},
      {"5000 bytes at 0x9D95", object_of_size(5000), 0x9D95, ""},
      {"the largest group file object, across 64 KiB", object_of_size(65517), 0xF000, ":02000002"},
      {"the largest image, its last byte at 0x1FFFF", object_of_size(kMaxImageSize), 0x10001,
       ":02000002"},
      {"an object above 1 MiB", object_of_size(300), 0x123450, ":02000004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "prog.obj", c.object);
    std::vector<std::string> arguments = {"-I", "binary", "-O", "ihex"};
    // The address is passed in decimal, so 0x9D95 goes out as 40341.
    if (c.address) arguments.push_back("--change-addresses=" + std::to_string(*c.address));
    // Plain file names are enough because the tool is started with the temporary directory as its
    // working directory.
    arguments.insert(arguments.end(), {"prog.obj", "prog.hex"});
    const RunResult converted = run(VXPACK_OBJCOPY, arguments, {.directory = dir.path()});
    // An assertion, not an expectation: without a converted file the checks after it would mean
    // nothing.
    ASSERT_EQ(converted.exit_status, 0) << converted.standard_error;
    const std::string text = read_file(dir / "prog.hex");
    // An empty prefix is found at position 0 of any text, so cases that leave it empty pass here
    // without a condition.
    EXPECT_NE(text.find(c.record_shown), std::string::npos) << text.substr(0, 200);

    const Outcome outcome = decode_in_pieces(text, cuts_of_a_run(text.size()));

    ASSERT_TRUE(outcome.sound) << outcome.message;
    EXPECT_EQ(outcome.image, c.object);
    EXPECT_EQ(outcome.address, c.address.value_or(0));
  }
}

// Two inputs, the second put by objcopy 0x200 bytes after the first begins:
// the bytes between them are zeros.
TEST(IntelHexFromTools, ObjcopyOfTwoInputsLeavesAZeroGap) {
  if (std::string_view(VXPACK_OBJCOPY).empty())
    GTEST_SKIP() << "objcopy not found (Debian: binutils)";
  TempDir dir;
  const std::string code = object_of_size(300);
  // Filled with a byte that is not zero, so the end of the gap and the start of the table can be
  // told apart in the image.
  const std::string table(40, '\x7E');
  write_file(dir / "code.obj", code);
  write_file(dir / "table.obj", table);
  // The added section needs the alloc and load flags, or objcopy leaves it out of the hex text.
  // Its address is absolute, 0x8200, and not an offset from 0x8000.
  const RunResult converted =
      run(VXPACK_OBJCOPY,
          {"-I", "binary", "-O", "ihex", "--change-addresses=0x8000", "--add-section",
           ".table=table.obj", "--set-section-flags", ".table=alloc,load,contents",
           "--change-section-address", ".table=0x8200", "code.obj", "prog.hex"},
          {.directory = dir.path()});
  ASSERT_EQ(converted.exit_status, 0) << converted.standard_error;
  const std::string text = read_file(dir / "prog.hex");

  const Outcome outcome = decode_in_pieces(text, cuts_of_a_run(text.size()));

  ASSERT_TRUE(outcome.sound) << outcome.message;
  EXPECT_EQ(outcome.address, 0x8000u);
  // The 300 bytes of code end at 0x812B, so 0x200 - 300 = 212 zeros come before the 40 bytes of
  // the table, 552 bytes in all.
  EXPECT_EQ(outcome.image, code + std::string(0x200 - code.size(), '\0') + table);
}

// SDCC's assembler and linker make Intel HEX of the example program: it is
// the object the other assembler makes, wherever the linker puts the code.
TEST(IntelHexFromTools, SdccLinkerOutputIsTheExampleProgram) {
  // Both tools are needed, since the linker works on the file the assembler writes; one missing is
  // enough to skip.
  if (std::string_view(VXPACK_SDASZ80).empty() || std::string_view(VXPACK_SDLDZ80).empty()) {
    GTEST_SKIP() << "sdasz80 or sdldz80 not found (Debian: sdcc)";
  }
  TempDir dir;
  // The source is copied so that the files the tools write land in the temporary directory and not
  // in the source tree.
  write_file(dir / "hello.s", read_file(kSourceDir / "examples" / "hello.s"));
  const RunResult assembled =
      run(VXPACK_SDASZ80, {"-o", "hello.rel", "hello.s"}, {.directory = dir.path()});
  ASSERT_EQ(assembled.exit_status, 0) << assembled.standard_output << assembled.standard_error;
  const std::string example = read_file(kSourceDir / "examples" / "hello.obj");

  // The object file is assembled once and linked twice, each pass reading the hex text its own
  // link wrote.
  for (const std::uint32_t address : {0x0000u, 0x9D95u}) {
    SCOPED_TRACE("code at " + std::to_string(address));
    char base[32];
    // Gives the linker the start address of the code area in the name=value form that its -b
    // option takes, for example _CODE=0x9D95.
    std::snprintf(base, sizeof base, "_CODE=0x%04X", address);
    const RunResult linked = run(VXPACK_SDLDZ80, {"-b", base, "-i", "hello.ihx", "hello.rel"},
                                 {.directory = dir.path()});
    ASSERT_EQ(linked.exit_status, 0) << linked.standard_output << linked.standard_error;
    const std::string text = read_file(dir / "hello.ihx");

    const Outcome outcome = decode_in_pieces(text, cuts_of_a_run(text.size()));

    ASSERT_TRUE(outcome.sound) << outcome.message;
    EXPECT_EQ(outcome.address, address);
    // The same bytes are expected at both addresses, so the example program must not contain
    // anything that depends on where it is placed; an absolute reference to one of its own labels
    // would make one of the two passes fail.
    EXPECT_EQ(outcome.image, example);
  }
}

}  // namespace
}  // namespace vxpack::testing
