// Makes TI-85 link files of any variables for the tests, written from the
// link file format alone, with every length field and the checksum right;
// and lists each field a corruption of which the reader must name.
#pragma once

#include <cstdint>
#include <optional>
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

struct MadeFile {
  std::string bytes;
  std::vector<Field> fields;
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

inline MadeFile make_link_file(const std::vector<MadeVariable>& variables,
                               std::string_view comment = kMadeComment) {
  using groupfile::FaultKind;
  MadeFile made;
  std::string& bytes = made.bytes;
  bytes = "**TI85**\x1A\x0C";
  bytes += '\0';
  std::string padded(comment.substr(0, 42));
  padded.resize(42, '\0');
  bytes += padded;
  put_word(bytes, 0);  // the data-section length, filled in below
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const MadeVariable& v = variables[i];
    const std::string entry = "variable " + std::to_string(i + 1) + " ";
    const std::size_t p = bytes.size();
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
  const std::size_t data_section_length = bytes.size() - 55;
  bytes[53] = static_cast<char>(data_section_length & 0xFF);
  bytes[54] = static_cast<char>(data_section_length >> 8);
  unsigned sum = 0;
  for (std::size_t i = 55; i < bytes.size(); ++i) sum += static_cast<std::uint8_t>(bytes[i]);
  made.fields.insert(
      made.fields.begin(),
      {"data-section length", 53, 2, {FaultKind::data_section_length}, "data-section length"});
  made.fields.push_back(
      {"file checksum", bytes.size(), 2, {FaultKind::file_checksum}, "file checksum"});
  put_word(bytes, sum & 0xFFFF);
  return made;
}

// Where the entries of a file made as `fields` say are cut short when its
// data section ends at `end` (a file cut to `end` + 2 bytes, whose last two
// are then taken for its checksum): the first part of an entry that does
// not fit, its fixed header (6 bytes: entry-header length, data length,
// type, name length), its name, the repeated data length or its data, with
// the bytes it wants and those left of it. Nullopt where `end` falls
// between two entries.
struct EntryCut {
  std::size_t offset;
  std::size_t wanted;
  std::size_t left;
};
inline std::optional<EntryCut> entry_cut_at(const std::vector<Field>& fields, std::size_t end) {
  std::vector<std::size_t> starts, copies;
  std::size_t data_section_end = 0;
  for (const Field& field : fields) {
    if (field.label.ends_with(" entry-header length")) starts.push_back(field.offset);
    if (field.label.ends_with(" repeated data length")) copies.push_back(field.offset);
    if (field.label == "file checksum") data_section_end = field.offset;
  }
  for (std::size_t entry = 0; entry < starts.size(); ++entry) {
    const std::size_t start = starts[entry], copy = copies[entry];
    const std::size_t entry_end = entry + 1 < starts.size() ? starts[entry + 1] : data_section_end;
    if (end <= start) return std::nullopt;
    const std::pair<std::size_t, std::size_t> parts[] = {
        {start, 6}, {start + 6, copy - start - 6}, {copy, 2}, {copy + 2, entry_end - copy - 2}};
    for (const auto& [offset, wanted] : parts) {
      if (offset + wanted > end) return EntryCut{offset, wanted, end - offset};
    }
  }
  return std::nullopt;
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
