/*
 * Builds the group file a test should see, and takes a given file apart again. Both directions
 * share one layout: fixed start bytes, a length, a data section with entry header, name and string
 * content, then a checksum. Building goes from the inside out, because the outer lengths and sums
 * need the inner bytes finished. Reading first makes sure the file is long enough and derives the
 * object's size from what is left, then compares stored fields with computed ones and gathers the
 * disagreements in a Reader.
 */
#include "support/group_file.h"

#include <algorithm>
#include <cstdio>

namespace vxpack::testing {

namespace {

// The offsets below are plain numbers that continue from this length, so a start text of another
// length stops the build here.
static_assert(kGroupFileStart.size() == 53);

// Offsets that do not depend on the name.
constexpr std::size_t kDataSectionLengthAt = 53;
// The file checksum covers the bytes from here through the check byte; the length word before this
// offset is left out.
constexpr std::size_t kDataSectionAt = 55;
constexpr std::size_t kDataLengthAt = 57;
constexpr std::size_t kTypeAt = 59;
constexpr std::size_t kNameLengthAt = 60;
// What follows the name is found by adding its length to this. 61 bytes before the name, 7 between
// it and the object and 3 after the object make the 71 below.
constexpr std::size_t kNameAt = 61;
// Everything but the name and the object.
constexpr std::size_t kFixedBytes = 71;

std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// Through a raw pointer: these loops see every byte of files up to 64 KiB,
// and the fuzz build calls string_view's bounds-checked operator[] without
// inlining it.
unsigned long long byte_sum(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  unsigned long long sum = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) sum += data[i];
  return sum;
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  // The cast keeps the value within 0 to 255 where char is signed.
  std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }
  std::uint16_t word(std::size_t at) const {
    return static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8);
  }

  // `value` is wider than the stored word, so a length of 65536 is reported and does not pass as
  // 0.
  void expect_word(std::string_view field, std::size_t at, std::uint32_t value) {
    if (word(at) != value) {
      problems_.push_back(std::string(field) + " at offset " + std::to_string(at) + " is " +
                          std::to_string(word(at)) + ", the file calls for " +
                          std::to_string(value));
    }
  }
  void expect_byte(std::string_view field, std::size_t at, std::uint8_t value) {
    if (byte(at) != value) {
      problems_.push_back(std::string(field) + " at offset " + std::to_string(at) + " is " +
                          hex(byte(at), 2) + ", not " + hex(value, 2));
    }
  }
  void problem(std::string text) { problems_.push_back(std::move(text)); }

  // Moves the list out, so it is called once, after the last check.
  std::vector<std::string> take_problems() { return std::move(problems_); }

 private:
  std::string_view bytes_;
  std::vector<std::string> problems_;
};

void append_word(std::string& to, std::size_t value) {
  to.push_back(static_cast<char>(value & 0xFF));
  to.push_back(static_cast<char>((value >> 8) & 0xFF));
}

}  // namespace

std::string expected_group_file(std::string_view name, std::string_view object,
                                std::uint8_t flag_byte) {
  const std::size_t title_length = object.find('\0');

  std::string content;  // the string variable's bytes
  content.push_back('\0');
  content.push_back(static_cast<char>(flag_byte));
  content.push_back(static_cast<char>(title_length));
  content.append(object);
  // From the title length through the last object byte.
  content.push_back(static_cast<char>(byte_sum(std::string_view(content).substr(2)) & 0xFF));

  std::string entry;  // the data section: the one variable entry
  // The 4 counts the data length word, the type and the name length that stand with the name in
  // the header.
  append_word(entry, name.size() + 4);
  // The 2 is the string length word stored ahead of the content.
  append_word(entry, content.size() + 2);
  entry.push_back('\x0C');
  entry.push_back(static_cast<char>(name.size()));
  entry.append(name);
  append_word(entry, content.size() + 2);
  append_word(entry, content.size());
  entry.append(content);

  std::string file(kGroupFileStart);
  append_word(file, entry.size());
  file.append(entry);
  // Comes after the check byte is in `entry`, since that byte is part of the sum.
  append_word(file, byte_sum(entry) & 0xFFFF);
  return file;
}

// Setting the top three bits leaves the low five to decide: 0x1D | 0xE0 is 0xFD. 0x66 gives 0xE6
// that way, so it needs its own test.
bool is_keyword_flag_byte(std::uint8_t flag) { return flag == 0x66 || (flag | 0xE0) == 0xFD; }

int title_length_of(std::string_view object) {
  const auto zero = object.find('\0');
  return zero == std::string_view::npos ? -1 : static_cast<int>(zero);
}

GroupFileReading read_group_file(std::string_view bytes) {
  GroupFileReading reading;
  Reader reader(bytes);
  if (bytes.size() <= kNameLengthAt) {
    reading.problems.push_back("the file is " + std::to_string(bytes.size()) +
                               " bytes long, too short to hold a name length");
    return reading;
  }
  const std::size_t n = reader.byte(kNameLengthAt);
  if (bytes.size() < kFixedBytes + n) {
    reading.problems.push_back("the file is " + std::to_string(bytes.size()) +
                               " bytes long, too short for a name of " + std::to_string(n) +
                               " bytes");
    return reading;
  }
  // The check above keeps this from wrapping below zero. It also keeps the later reads in range:
  // the last one is at n + size + 70, the file's last byte.
  const std::size_t size = bytes.size() - kFixedBytes - n;

  if (bytes.substr(0, kGroupFileStart.size()) != kGroupFileStart) {
    reader.problem("the signature or the comment differs");
  }
  // A 2-byte name and a 10-byte object call for 26 here, in a file of 83 bytes.
  reader.expect_word("data-section length", kDataSectionLengthAt, n + size + 14);
  reader.expect_word("entry-header length", kDataSectionAt, n + 4);
  reader.expect_word("variable data length", kDataLengthAt, size + 6);
  reader.expect_byte("variable type", kTypeAt, 0x0C);
  reader.expect_word("repeated variable data length", kNameAt + n, size + 6);
  reader.expect_word("string length", kNameAt + n + 2, size + 4);
  reader.expect_byte("string content's first byte", kNameAt + n + 4, 0x00);

  GroupFileFields& fields = reading.fields;
  fields.name = std::string(bytes.substr(kNameAt, n));
  fields.flag_byte = reader.byte(kNameAt + n + 5);
  fields.title_length = reader.byte(kNameAt + n + 6);
  fields.object = std::string(bytes.substr(kNameAt + n + 7, size));
  const std::size_t check_byte_at = kNameAt + n + 7 + size;
  fields.check_byte = reader.byte(check_byte_at);
  fields.file_checksum = reader.word(check_byte_at + 1);

  if (!is_keyword_flag_byte(fields.flag_byte)) {
    reader.problem("flag byte " + hex(fields.flag_byte, 2) +
                   " is none of the values the keywords give");
  }
  // Kept as an int, so a title of 256 bytes or more cannot match the one-byte field.
  const int title = title_length_of(fields.object);
  if (title < 0) {
    reader.problem("the object holds no zero byte to end its title");
  } else if (title != fields.title_length) {
    reader.problem("title length is " + std::to_string(fields.title_length) +
                   ", the object's title has " + std::to_string(title) + " bytes");
  }

  const unsigned long long string_sum = fields.title_length + byte_sum(fields.object);
  reader.expect_byte("check byte", check_byte_at, static_cast<std::uint8_t>(string_sum));

  const unsigned long long data_section_sum =
      byte_sum(bytes.substr(kDataSectionAt, check_byte_at + 1 - kDataSectionAt));
  const auto expected_checksum = static_cast<std::uint16_t>(data_section_sum);
  if (fields.file_checksum != expected_checksum) {
    reader.problem("file checksum is " + hex(fields.file_checksum, 4) +
                   ", the data section sums to " + hex(expected_checksum, 4));
  }

  // Replaces the list, which is still empty here: the paths that wrote to it directly have
  // returned.
  reading.problems = reader.take_problems();
  return reading;
}

}  // namespace vxpack::testing
