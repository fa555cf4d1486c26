// Makes TI-85 link files of any variables for the tests, written from the
// link file format alone, with every length field and the checksum right;
// and lists each field a corruption of which the reader must name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "groupfile/link_file_reader.h"

namespace vxpack::testing {

struct MadeVariable {
  std::string name;
  std::uint8_t type = 0;
  std::string data;
};

// A field of a made file, and how the reader and the report name a fault
// in it: the fault kinds that may be found at its offset, and the words
// the report line starts with after "offset N: ".
struct Field {
  std::string label;
  std::size_t offset = 0;
  std::size_t width = 1;
  std::vector<groupfile::FaultKind> named_by;
  std::string words;
};

// Where a field of a made file stands, for a file that ends in it.
struct Part {
  groupfile::PartField field;
  std::size_t offset = 0;
  std::size_t width = 0;
};

struct MadeFile {
  std::string bytes;
  std::vector<Field> fields;
  // Every field of the data section, in order, and the file checksum.
  std::vector<Part> parts;
};

inline constexpr std::string_view kMadeComment = "Made by the vxinfo tests";

inline void put_word(std::string& bytes, std::size_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>(value >> 8 & 0xFF);
}

// Data of a string, program or equation: the length word, then the bytes.
inline std::string length_word_data(std::string_view bytes) {
  std::string data;
  put_word(data, bytes.size());
  data += bytes;
  return data;
}

// A shell program's string data: the length word, a zero byte, the flag
// byte, the title length, the object and the check byte.
inline std::string shell_program_data(std::string_view object, std::uint8_t flag_byte) {
  const std::size_t title = object.find('\0');
  const auto title_length = static_cast<std::uint8_t>(title == std::string_view::npos ? 0 : title);
  unsigned sum = title_length;
  for (char c : object) sum += static_cast<std::uint8_t>(c);
  std::string content;
  content += '\0';
  content += static_cast<char>(flag_byte);
  content += static_cast<char>(title_length);
  content += object;
  content += static_cast<char>(sum & 0xFF);
  return length_word_data(content);
}

inline bool has_length_word(std::uint8_t type) {
  return type == 0x0A || type == 0x0C || type == 0x12;
}

// The signature, its three bytes, the comment and a data-section length of
// 0, to be filled in by finish_link_file.
inline std::string link_file_header(std::string_view comment) {
  std::string bytes = "**TI85**\x1A\x0C";
  bytes += '\0';
  std::string padded(comment.substr(0, 42));
  padded.resize(42, '\0');
  bytes += padded;
  put_word(bytes, 0);
  return bytes;
}

// Fills in the data-section length and appends the file checksum.
inline void finish_link_file(MadeFile& made) {
  std::string& bytes = made.bytes;
  const std::size_t data_section_length = bytes.size() - 55;
  bytes[53] = static_cast<char>(data_section_length & 0xFF);
  bytes[54] = static_cast<char>(data_section_length >> 8);
  unsigned sum = 0;
  for (std::size_t i = 55; i < bytes.size(); ++i) sum += static_cast<std::uint8_t>(bytes[i]);
  made.fields.insert(made.fields.begin(), {"data-section length",
                                           53,
                                           2,
                                           {groupfile::FaultKind::data_section_length},
                                           "data-section length"});
  made.fields.push_back(
      {"file checksum", bytes.size(), 2, {groupfile::FaultKind::file_checksum}, "file checksum"});
  made.parts.push_back({groupfile::PartField::file_checksum, bytes.size(), 2});
  put_word(bytes, sum & 0xFFFF);
}

inline MadeFile make_link_file(const std::vector<MadeVariable>& variables,
                               std::string_view comment = kMadeComment) {
  using groupfile::FaultKind;
  using groupfile::PartField;
  MadeFile made;
  std::string& bytes = made.bytes;
  bytes = link_file_header(comment);
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const MadeVariable& v = variables[i];
    const std::string entry = "variable " + std::to_string(i + 1) + " ";
    const std::size_t p = bytes.size();
    made.parts.insert(made.parts.end(), {{PartField::entry_header_length, p, 2},
                                         {PartField::data_length, p + 2, 2},
                                         {PartField::type, p + 4, 1},
                                         {PartField::name_length, p + 5, 1},
                                         {PartField::name, p + 6, v.name.size()},
                                         {PartField::data_length_copy, p + 6 + v.name.size(), 2},
                                         {PartField::data, p + 8 + v.name.size(), v.data.size()}});
    made.fields.push_back({entry + "entry-header length",
                           p,
                           2,
                           {FaultKind::entry_header_length},
                           "entry-header length"});
    put_word(bytes, v.name.size() + 4);
    made.fields.push_back(
        {entry + "data length", p + 2, 2, {FaultKind::data_length}, "data length"});
    put_word(bytes, v.data.size());
    bytes += static_cast<char>(v.type);
    made.fields.push_back(
        {entry + "name length", p + 5, 1, {FaultKind::name_against_header}, "name length"});
    bytes += static_cast<char>(v.name.size());
    bytes += v.name;
    made.fields.push_back({entry + "repeated data length",
                           bytes.size(),
                           2,
                           {FaultKind::data_length_copy},
                           "repeated data length"});
    put_word(bytes, v.data.size());
    const std::size_t data_at = bytes.size();
    bytes += v.data;
    if (has_length_word(v.type) && v.data.size() >= 2) {
      const std::string_view type = groupfile::type_name(v.type);
      made.fields.push_back({entry + "length word",
                             data_at,
                             2,
                             {FaultKind::length_word},
                             std::string(type) + " length"});
      const std::string_view content = std::string_view(v.data).substr(2);
      if (v.type == 0x0C && content.size() >= 4 && content[0] == '\0') {
        made.fields.push_back(
            {entry + "title length", data_at + 4, 1, {FaultKind::title_length}, "title length"});
        made.fields.push_back({entry + "check byte",
                               data_at + v.data.size() - 1,
                               1,
                               {FaultKind::check_byte},
                               "check byte"});
      }
    }
  }
  finish_link_file(made);
  return made;
}

// A TI-85 memory backup: its header (9, the length of section 1, the type,
// the lengths of sections 2 and 3, the memory address), then each section
// with its length word, as the calculator sends it; libtifiles' writer
// leaves out the length word of an empty third section, and counts it in
// the data-section length all the same.
struct MadeBackup {
  std::string sections[3];
  std::uint16_t memory_address = 0x1234;
  bool third_length_word_left_out = false;
};

inline MadeFile make_backup(const MadeBackup& backup, std::string_view comment = kMadeComment) {
  using groupfile::FaultKind;
  using groupfile::PartField;
  MadeFile made;
  std::string& bytes = made.bytes;
  bytes = link_file_header(comment);
  made.fields.push_back({"backup header length",
                         bytes.size(),
                         2,
                         {FaultKind::backup_header_length},
                         "backup header length"});
  made.parts.push_back({PartField::backup_header_length, bytes.size(), 2});
  put_word(bytes, 9);
  const PartField header_lengths[] = {PartField::section_1_length, PartField::section_2_length,
                                      PartField::section_3_length};
  for (int i = 0; i < 3; ++i) {
    if (i == 1) {
      made.parts.push_back({PartField::backup_type, bytes.size(), 1});
      bytes += '\x1D';
    }
    const std::string label = "section " + std::to_string(i + 1);
    made.fields.push_back({"backup header's length of " + label,
                           bytes.size(),
                           2,
                           {FaultKind::backup_section_length, FaultKind::backup_length_word},
                           "the backup header's length of " + label});
    made.parts.push_back({header_lengths[i], bytes.size(), 2});
    put_word(bytes, backup.sections[i].size());
  }
  made.parts.push_back({PartField::memory_address, bytes.size(), 2});
  put_word(bytes, backup.memory_address);
  for (int i = 0; i < 3; ++i) {
    const std::string& section = backup.sections[i];
    if (i == 2 && backup.third_length_word_left_out && section.empty()) break;
    const auto word_field =
        static_cast<PartField>(static_cast<int>(PartField::section_1_length_word) + 2 * i);
    const std::string label = "section " + std::to_string(i + 1);
    made.fields.push_back({label + "'s length word",
                           bytes.size(),
                           2,
                           {FaultKind::backup_length_word, FaultKind::backup_section_length},
                           label + "'s length word"});
    made.parts.push_back({word_field, bytes.size(), 2});
    put_word(bytes, section.size());
    made.parts.push_back(
        {static_cast<PartField>(static_cast<int>(word_field) + 1), bytes.size(), section.size()});
    bytes += section;
  }
  finish_link_file(made);
  if (backup.third_length_word_left_out && backup.sections[2].empty()) {
    const std::size_t counted = bytes.size() - 57 + 2;
    bytes[53] = static_cast<char>(counted & 0xFF);
    bytes[54] = static_cast<char>(counted >> 8);
  }
  return made;
}

// The file checksum put right for the data section between the header and
// the last two bytes.
inline void fix_checksum(std::string& bytes) {
  unsigned sum = 0;
  for (std::size_t i = 55; i + 2 < bytes.size(); ++i) sum += static_cast<std::uint8_t>(bytes[i]);
  bytes[bytes.size() - 2] = static_cast<char>(sum & 0xFF);
  bytes[bytes.size() - 1] = static_cast<char>(sum >> 8 & 0xFF);
}

// A title, its zero byte, then code bytes that are not all alike, `size`
// bytes in all.
inline std::string sample_object(std::size_t size, std::string_view title = "Prog") {
  if (size == 1) return std::string(1, '\0');
  std::string object(title.substr(0, size - 1));
  object += '\0';
  while (object.size() < size) object += static_cast<char>((object.size() * 151 + 3) & 0xFF);
  return object;
}

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace vxpack::testing
