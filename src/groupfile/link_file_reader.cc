#include "groupfile/link_file_reader.h"

#include <algorithm>
#include <utility>

#include "groupfile/file_kinds.h"
#include "keywords/keywords.h"

namespace vxpack::groupfile {

namespace {

// Every entry starts with its entry-header length (2), data length (2),
// type (1) and name length (1).
constexpr std::size_t kEntryFixedHeader = 6;
constexpr std::size_t kTypeOffsetInEntry = 4;
// 55 + 2 = 57 bytes, a complete frame around an empty data section.
constexpr std::size_t kLeastFileLength = kFileHeaderLength + kFileChecksumLength;

constexpr std::uint8_t kBackupType = 0x1D;
// A backup's header: its length (2), the length of section 1 (2), the type
// (1), the lengths of sections 2 and 3 (2 each), the memory address (2).
constexpr std::uint16_t kBackupHeaderLength = 9;

// TI-85 types whose data is a length word and that many bytes.
constexpr std::uint8_t kEquationType = 0x0A;
constexpr std::uint8_t kProgramType = 0x12;

// What the transfers of the time padded a file with, and the end of a text
// file to DOS and CP/M.
constexpr std::uint8_t kEndOfTextMark = 0x1A;

constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;

// A UTF-8 byte-order mark, which text editors put at a file's start.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Low byte first: the bytes 34 12 give 0x1234. There is no bounds check, so the caller must know
// that at + 1 lies inside bytes.
std::uint16_t word_at(Bytes bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::string_view as_text(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The data length of a TI-85 type whose data has a fixed size, or 0.
std::uint16_t fixed_data_length(std::uint8_t type) {
  // Zero means that the length is not fixed, and next() then skips the comparison.
  switch (type) {
    case 0x00:
      return 10;  // real
    case 0x01:
      return 20;  // complex
    case 0x08:
      return 10;  // real constant
    case 0x09:
      return 20;  // complex constant
    default:
      return 0;
  }
}

bool has_length_word(std::uint8_t type) {
  return type == kStringType || type == kProgramType || type == kEquationType;
}

// The TI-85's name of each variable type, by its type byte; empty for a
// byte that is no type of the TI-85's.
constexpr auto kTypeNames = [] {
  std::array<std::string_view, 0x2B> names{};
  names[0x00] = "real";
  names[0x01] = "complex";
  names[0x02] = "vector";
  names[0x03] = "complex vector";
  names[0x04] = "list";
  names[0x05] = "complex list";
  names[0x06] = "matrix";
  names[0x07] = "complex matrix";
  names[0x08] = "constant";
  names[0x09] = "complex constant";
  names[0x0A] = "equation";
  names[0x0C] = "string";
  names[0x0D] = "function graph";
  names[0x0E] = "polar graph";
  names[0x0F] = "parametric graph";
  names[0x10] = "diff eq graph";
  names[0x11] = "picture";
  names[0x12] = "program";
  names[0x13] = "range";
  names[0x17] = "function window";
  names[0x18] = "polar window";
  names[0x19] = "parametric window";
  names[0x1A] = "diff eq window";
  names[0x1B] = "saved window";
  names[0x1D] = "backup";
  names[0x2A] = "y-variable";
  return names;
}();

// Reads the shell program in `content` (the string content), if it is one.
std::optional<ShellProgram> read_shell_program(Bytes content, std::size_t content_offset,
                                               FaultList<8>& faults) {
  // A zero byte, the flag byte, T and the check byte at the least.
  constexpr std::size_t kFramingBytes = 4;
  // The size is tested first, as the reads of content[1], content[2] and the last byte below
  // depend on it. A string that fails here is an ordinary string, not a fault.
  if (content.size() < kFramingBytes || content[0] != 0x00 || !keywords::is_flag_byte(content[1])) {
    return std::nullopt;
  }
  ShellProgram program;
  program.flag_byte = content[1];
  program.title_length = content[2];
  // Three bytes stand before the object and one after it: content of 10 bytes gives 6 object bytes
  // at 3 to 8 and the check byte at 9.
  program.object = content.subspan(3, content.size() - kFramingBytes);
  program.object_offset = content_offset + 3;
  program.check_byte_offset = content_offset + content.size() - 1;
  program.check_byte = content.back();
  // byte_sum works modulo 65536, which leaves the low 8 bits right. With T = 2 and the object 41
  // 42 00 the sum is 0x83 and the check byte 0x85.
  program.computed_check_byte =
      static_cast<std::uint8_t>(program.title_length + byte_sum(program.object));

  const Bytes object = program.object;
  if (object.empty()) {
    faults.add({FaultKind::empty_object, program.object_offset, 0, 1});
  } else {
    const auto first_zero = std::find(object.begin(), object.end(), 0x00);
    // The index of the first zero is the title's real length; without a zero it is the whole
    // object's size. For 41 42 00 it is 2, so T must be 2.
    const auto title = static_cast<std::uint32_t>(first_zero - object.begin());
    program.title_ends_at_zero = first_zero != object.end() && title == program.title_length;
    if (!program.title_ends_at_zero) {
      faults.add({FaultKind::title_length, content_offset + 2, program.title_length, title,
                  first_zero == object.end() ? 1u : 0u});
    }
  }
  if (program.check_byte != program.computed_check_byte) {
    faults.add({FaultKind::check_byte, program.check_byte_offset, program.check_byte,
                program.computed_check_byte});
  }
  return program;
}

// The fault of a part that ends at `end` (the data section's end, or the
// file's) inside its field `field`, which starts at `field_offset` and is
// `field_length` bytes long.
Fault ending_in(bool file_cut, std::size_t end, PartField field, std::size_t field_offset,
                std::size_t field_length) {
  return {file_cut ? FaultKind::file_ends : FaultKind::cut_short, end,
          static_cast<std::uint32_t>(end - std::min(field_offset, end)),
          static_cast<std::uint32_t>(field_length), static_cast<std::uint32_t>(field)};
}

// Reads the fields of one part of the data section (an entry, a backup) in
// order. The first field that the data section, or the file, ends in cuts
// the part short: that is recorded here, once, as the part's fault; the
// field holds what there is of it, the cursor moves to the end, and the
// fields after it are missing.
class FieldCursor {
 public:
  FieldCursor(Bytes bytes, std::size_t at, std::size_t end, bool file_cut, FaultList<8>& faults)
      : bytes_(bytes), at_(at), end_(end), file_cut_(file_cut), faults_(faults) {}

  std::size_t at() const { return at_; }
  bool at_end() const { return at_ == end_; }
  bool cut() const { return cut_; }

  // The next `length` bytes, the field `field`: all of them unless the part
  // is cut short in it.
  Bytes bytes(PartField field, std::size_t length) {
    if (cut_) return {};
    const std::size_t start = at_;
    if (length > end_ - at_) {
      faults_.add(ending_in(file_cut_, end_, field, at_, length));
      cut_ = true;
      at_ = end_;
    } else {
      at_ += length;
    }
    return bytes_.subspan(start, at_ - start);
  }
  // A field of one byte or two; one the part is cut short in, or one after
  // it, reads as 0.
  std::uint8_t byte(PartField field) {
    const Bytes field_bytes = bytes(field, 1);
    return cut_ ? 0 : field_bytes[0];
  }
  std::uint16_t word(PartField field) {
    const Bytes field_bytes = bytes(field, 2);
    return cut_ ? 0 : word_at(field_bytes, 0);
  }

 private:
  Bytes bytes_;
  std::size_t at_;
  std::size_t end_;
  bool file_cut_;
  FaultList<8>& faults_;
  bool cut_ = false;
};

// Where a backup's header gives each section's length, and the fields of
// the section's length word and data.
struct SectionFields {
  std::size_t header_offset;
  PartField length_word;
  PartField data;
};
constexpr std::array<SectionFields, 3> kSectionFields = {{
    {kFileHeaderLength + 2, PartField::section_1_length_word, PartField::section_1_data},
    {kFileHeaderLength + 5, PartField::section_2_length_word, PartField::section_2_data},
    {kFileHeaderLength + 7, PartField::section_3_length_word, PartField::section_3_data},
}};

// Of two lengths of one part that disagree, decides which one the part is
// read by: the one after which the file goes on as it should. The other is
// the fault. It looks at the layout alone, in a data section that ends at
// `end`.
class LengthChoice {
 public:
  LengthChoice(Bytes bytes, std::size_t end) : bytes_(bytes), end_(end) {}

  // The entry-header length and the name length both say where the name,
  // from `name_offset`, ends and the data length's copy stands: whether
  // the entry-header length is taken, its copy matching the data length
  // and the file going on after it better.
  bool takes_entry_header_length(std::uint16_t header_length, std::uint8_t name_length,
                                 std::size_t name_offset, std::uint16_t data_length) const {
    // How well a name of `length` bytes fits: its copy, then what follows.
    const auto fit = [&](std::size_t length) -> std::size_t {
      const std::size_t copy_at = name_offset + length;
      if (copy_at + 2 > end_ || word_at(bytes_, copy_at) != data_length) return 0;
      return 1 + continuation(copy_at + 2 + data_length);
    };
    return header_length >= 4 && fit(header_length - 4u) > fit(name_length);
  }

  // Whether the copy of the data length is taken over the data length, for
  // data from `data_offset`: the length the type or the length word calls
  // for, else the one after which the next entries, or the end of the data
  // section, follow.
  bool takes_data_length_copy(std::uint8_t type, std::size_t data_offset, std::uint16_t data_length,
                              std::uint16_t copy) const {
    const auto fit = [&](std::uint16_t length) {
      const std::uint16_t fixed = fixed_data_length(type);
      const bool called_for = fixed != 0 ? length == fixed
                                         : has_length_word(type) && data_offset + 2 <= end_ &&
                                               word_at(bytes_, data_offset) + 2u == length;
      return std::pair(called_for, continuation(data_offset + length));
    };
    return fit(copy) > fit(data_length);
  }

  // Whether a backup section's length word, at `word_offset`, is taken over
  // the length its header gives: the one after which the next section's
  // length word, or the end, follows as the header says.
  bool takes_section_length_word(const std::array<std::uint16_t, 3>& header_lengths,
                                 std::size_t section, std::size_t word_offset,
                                 std::uint16_t by_word) const {
    const auto goes_on = [&](std::size_t length) {
      const std::size_t next = word_offset + 2 + length;
      if (next > end_) return 0;
      if (section + 1 == header_lengths.size()) return next == end_ ? 2 : 1;
      const bool next_word =
          next + 2 <= end_ && word_at(bytes_, next) == header_lengths[section + 1];
      const bool third_left_out =
          section + 2 == header_lengths.size() && next == end_ && header_lengths[section + 1] == 0;
      return next_word || third_left_out ? 2 : 1;
    };
    return goes_on(by_word) > goes_on(header_lengths[section]);
  }

 private:
  // The end of an entry at `at` whose lengths all agree and that the data
  // section holds whole, or 0.
  std::size_t sound_entry_end(std::size_t at) const {
    if (at >= end_ || end_ - at < kEntryFixedHeader) return 0;
    const std::size_t name_length = bytes_[at + 5];
    const std::size_t copy_at = at + kEntryFixedHeader + name_length;
    if (word_at(bytes_, at) != name_length + 4 || copy_at + 2 > end_) return 0;
    const std::size_t data_length = word_at(bytes_, at + 2);
    if (word_at(bytes_, copy_at) != data_length || copy_at + 2 + data_length > end_) return 0;
    return copy_at + 2 + data_length;
  }

  // How well the file goes on at `at`, where an entry ends: higher is
  // better. Sound entries that follow each other to the end of the data
  // section are best, the more of them the better; then a sound entry, or
  // the end, at `at`; then a place within the data section.
  std::size_t continuation(std::size_t at) const {
    if (at > end_) return 0;
    std::size_t entries = 0;
    for (std::size_t next = at; next != end_; ++entries) {
      next = sound_entry_end(next);
      if (next == 0) return at == end_ || sound_entry_end(at) != 0 ? 2 : 1;
    }
    return 3 + entries;
  }

  Bytes bytes_;
  std::size_t end_;
};

// Of the fields an entry starts with, the two it takes only once the
// length each must agree with is read: the data length (its copy) and the
// name length (the entry-header length).
struct EntryStart {
  std::uint16_t data_length = 0;
  std::uint8_t name_length = 0;
};

EntryStart read_entry_start(FieldCursor& fields, VariableEntry& entry) {
  EntryStart start;
  entry.header_length = fields.word(PartField::entry_header_length);
  start.data_length = fields.word(PartField::data_length);
  entry.type = fields.byte(PartField::type);
  start.name_length = fields.byte(PartField::name_length);
  return start;
}

// The name, of the length the entry-header length and the name length
// agree on, or of the one of them taken where they disagree.
void read_name(FieldCursor& fields, const LengthChoice& lengths, EntryStart start,
               VariableEntry& entry) {
  entry.name_offset = fields.at();
  std::size_t name_length = start.name_length;
  if (entry.header_length != start.name_length + 4) {
    if (lengths.takes_entry_header_length(entry.header_length, start.name_length, entry.name_offset,
                                          start.data_length)) {
      name_length = entry.header_length - 4u;
      entry.faults.add({FaultKind::name_against_header, entry.offset + 5, start.name_length,
                        static_cast<std::uint32_t>(name_length)});
    } else {
      entry.faults.add({FaultKind::entry_header_length, entry.offset, entry.header_length,
                        start.name_length + 4u});
    }
  }
  entry.name = fields.bytes(PartField::name, name_length);
  if (!fields.cut() && !variable_name_fits(name_length)) {
    entry.faults.add({FaultKind::name_length, entry.offset + 5,
                      static_cast<std::uint32_t>(name_length),
                      static_cast<std::uint32_t>(kMaxVariableNameLength)});
  }
}

// The data length's copy, then the data, of the length the two agree on,
// or of the one of them taken where they disagree.
void read_data(FieldCursor& fields, const LengthChoice& lengths, std::uint16_t data_length,
               VariableEntry& entry) {
  const std::size_t copy_at = fields.at();
  const std::uint16_t copy = fields.word(PartField::data_length_copy);
  if (fields.cut()) return;
  entry.data_offset = fields.at();
  entry.data_length = data_length;
  const auto data_length_at = static_cast<std::uint32_t>(entry.offset + 2);
  if (copy != data_length) {
    if (lengths.takes_data_length_copy(entry.type, entry.data_offset, data_length, copy)) {
      entry.data_length = copy;
      entry.faults.add({FaultKind::data_length, data_length_at, data_length, copy,
                        static_cast<std::uint32_t>(copy_at)});
    } else {
      entry.faults.add({FaultKind::data_length_copy, copy_at, copy, data_length, data_length_at});
    }
  }
  entry.data = fields.bytes(PartField::data, entry.data_length);
}

// A string's, program's or equation's data: its length word, then the
// content, which may be a shell program.
void read_content(VariableEntry& entry) {
  const std::size_t type_offset = entry.offset + kTypeOffsetInEntry;
  if (entry.data.size() < 2) {
    entry.faults.add({FaultKind::data_too_short, type_offset, entry.data_length, 2, entry.type});
    return;
  }
  entry.length_word = word_at(entry.data, 0);
  const std::size_t content_length = entry.data.size() - 2;
  if (*entry.length_word != content_length) {
    entry.faults.add({FaultKind::length_word, entry.data_offset, *entry.length_word,
                      static_cast<std::uint32_t>(content_length), entry.type});
  }
  const Bytes content = entry.data.subspan(2);
  if (entry.is_string()) entry.string_content = content;
  entry.shell_program = read_shell_program(content, entry.data_offset + 2, entry.faults);
  // The shells load their programs from strings only.
  if (entry.shell_program && !entry.is_string()) {
    entry.faults.add({FaultKind::shell_program_type, type_offset, entry.type, kStringType});
  }
}

// The data of a whole entry against what its type holds.
void check_data_against_type(VariableEntry& entry) {
  const std::size_t type_offset = entry.offset + kTypeOffsetInEntry;
  if (type_name(entry.type).empty()) {
    entry.faults.add({FaultKind::unknown_type, type_offset, entry.type, 0});
  }
  if (const std::uint16_t fixed = fixed_data_length(entry.type);
      fixed != 0 && entry.data_length != fixed) {
    entry.faults.add(
        {FaultKind::type_data_length, type_offset, entry.data_length, fixed, entry.type});
  }
  if (has_length_word(entry.type)) read_content(entry);
}

// Reads the entry at `at`, the `number`th, in a data section that ends at
// `end` (where the file ends, when `file_cut`), and moves `at` past it: to
// `end` for an entry cut short, which holds only what comes before its cut.
VariableEntry read_entry(Bytes bytes, std::size_t end, bool file_cut, std::size_t& at,
                         std::size_t number) {
  VariableEntry entry;
  entry.number = number;
  entry.offset = at;
  FieldCursor fields(bytes, at, end, file_cut, entry.faults);
  const LengthChoice lengths(bytes, end);
  const EntryStart start = read_entry_start(fields, entry);
  if (!fields.cut()) read_name(fields, lengths, start, entry);
  if (!fields.cut()) read_data(fields, lengths, start.data_length, entry);
  if (!fields.cut()) check_data_against_type(entry);
  at = fields.at();
  return entry;
}

// A backup's header, as far as the data section holds it: its values are
// taken only where it holds all of it.
void read_backup_header(FieldCursor& fields, Backup& backup) {
  const std::uint16_t header_length = fields.word(PartField::backup_header_length);
  const std::uint16_t section_1 = fields.word(PartField::section_1_length);
  fields.byte(PartField::backup_type);
  const std::uint16_t section_2 = fields.word(PartField::section_2_length);
  const std::uint16_t section_3 = fields.word(PartField::section_3_length);
  const std::uint16_t memory_address = fields.word(PartField::memory_address);
  if (fields.cut()) return;
  backup.header_whole = true;
  backup.header_length = header_length;
  backup.header_section_lengths = {section_1, section_2, section_3};
  backup.memory_address = memory_address;
  if (header_length != kBackupHeaderLength) {
    backup.faults.add(
        {FaultKind::backup_header_length, kFileHeaderLength, header_length, kBackupHeaderLength});
  }
}

// Section `i` of a backup, after the one before it. Returns whether the
// next one follows: not after a section cut short, nor after a third
// section whose length word was left out.
bool read_backup_section(FieldCursor& fields, const LengthChoice& lengths, std::size_t i,
                         Backup& backup) {
  BackupSection& section = backup.sections[i];
  const std::uint16_t by_header = backup.header_section_lengths[i];
  const auto number = static_cast<std::uint32_t>(i + 1);
  section.length_word_offset = fields.at();
  if (number == backup.sections.size() && fields.at_end() && by_header == 0) {
    section.length_word_left_out = true;
    section.data_offset = fields.at();
    backup.section_count = number;
    return false;
  }
  const std::uint16_t by_word = fields.word(kSectionFields[i].length_word);
  if (fields.cut()) return false;
  backup.section_count = number;
  section.length = by_word;
  if (by_word != by_header) {
    if (lengths.takes_section_length_word(backup.header_section_lengths, i,
                                          section.length_word_offset, by_word)) {
      backup.faults.add({FaultKind::backup_section_length, kSectionFields[i].header_offset,
                         by_header, by_word, number});
    } else {
      section.length = by_header;
      backup.faults.add(
          {FaultKind::backup_length_word, section.length_word_offset, by_word, by_header, number});
    }
  }
  section.data_offset = fields.at();
  section.data = fields.bytes(kSectionFields[i].data, section.length);
  return !fields.cut();
}

// A backup: its header, then its sections, as far as the data section
// holds them.
Backup read_backup(Bytes bytes, std::size_t end, bool file_cut) {
  Backup backup;
  FieldCursor fields(bytes, kFileHeaderLength, end, file_cut, backup.faults);
  read_backup_header(fields, backup);
  if (fields.cut()) return backup;
  const LengthChoice lengths(bytes, end);
  for (std::size_t i = 0; i < backup.sections.size(); ++i) {
    if (!read_backup_section(fields, lengths, i, backup)) return backup;
  }
  if (!fields.at_end()) {
    backup.faults.add({FaultKind::bytes_after_sections, fields.at(),
                       static_cast<std::uint32_t>(end - fields.at()), 0});
  }
  return backup;
}

bool ends_in_a_cut(const FaultList<8>& faults) {
  return faults.has(FaultKind::cut_short) || faults.has(FaultKind::file_ends);
}

bool is_backup(Bytes bytes, std::size_t data_section_end) {
  return kFileHeaderLength + kTypeOffsetInEntry < data_section_end &&
         bytes[kFileHeaderLength + kTypeOffsetInEntry] == kBackupType;
}

// Whether the parts of a data section that ends at `end` end before they
// are whole.
bool parts_end_in_a_cut(Bytes bytes, std::size_t end) {
  if (is_backup(bytes, end)) return ends_in_a_cut(read_backup(bytes, end, false).faults);
  for (std::size_t at = kFileHeaderLength, number = 1; at < end; ++number) {
    if (read_entry(bytes, end, false, at, number).cut() != nullptr) return true;
  }
  return false;
}

// The padding that the bytes of a file from `at`, just after its checksum,
// are, if they are: 0x1A or zero bytes up to a multiple of the XMODEM
// block, however many; or a lone 0x1A.
std::optional<Padding> padding_from(Bytes bytes, std::size_t at) {
  const Bytes after = bytes.subspan(at);
  if (after.empty()) return std::nullopt;
  const bool only_padding = std::all_of(after.begin(), after.end(), [](std::uint8_t byte) {
    return byte == kEndOfTextMark || byte == 0x00;
  });
  const Padding padding{at, after.size(),
                        std::find(after.begin(), after.end(), kEndOfTextMark) != after.end(),
                        std::find(after.begin(), after.end(), 0x00) != after.end()};
  if (!only_padding) return std::nullopt;
  if (bytes.size() % kTransferBlock != 0 && !padding.end_of_file_mark()) return std::nullopt;
  return padding;
}

// Where the data section ends, as the frame finds it.
struct DataSectionEnd {
  std::size_t end = 0;
  // The file ends before its checksum is whole.
  bool cut = false;
  // The sum of the data section, where finding its end took it.
  std::optional<std::uint16_t> sum;
};

// Chooses where the data section of a TI-85 file of at least a header and
// a checksum ends, between where its length puts it and two bytes before
// the file's end: where the checksum agrees. Where both agree, or where
// the length calls for more than the file holds while the last two bytes
// agree, the parts tell: cut, they end before they are whole. Where
// neither agrees, a file shorter than its length calls for was cut off.
// The sum of a data section that ends at `end`, and whether the two bytes
// there hold it.
struct SumAt {
  std::uint16_t sum = 0;
  bool agrees = false;
};

SumAt sum_at(Bytes bytes, std::size_t end) {
  const std::uint16_t sum = byte_sum(bytes.subspan(kFileHeaderLength, end - kFileHeaderLength));
  return {sum, word_at(bytes, end) == sum};
}

DataSectionEnd choose_data_section_end(Bytes bytes, bool oversized) {
  const std::size_t by_length = kFileHeaderLength + word_at(bytes, kDataSectionLengthOffset);
  const std::size_t last_two = bytes.size() - kFileChecksumLength;
  const SumAt at_end = sum_at(bytes, last_two);
  std::optional<SumAt> at_length;
  if (by_length + kFileChecksumLength < bytes.size()) at_length = sum_at(bytes, by_length);
  // In a file larger than any link file, what follows was added by
  // whatever carried it.
  if (oversized || (at_length && at_length->agrees &&
                    (!at_end.agrees || !parts_end_in_a_cut(bytes, by_length)))) {
    return {by_length, false, at_length->sum};
  }
  if (at_end.agrees && !(by_length > last_two && parts_end_in_a_cut(bytes, last_two))) {
    return {last_two, false, at_end.sum};
  }
  if (by_length + kFileChecksumLength > bytes.size()) {
    return {std::min(by_length, bytes.size()), true, std::nullopt};
  }
  return {last_two, false, at_end.sum};
}

// Where the parts of a file are, as far as its frame tells.
struct Frame {
  LinkFileKind kind = LinkFileKind::not_link_file;
  // Parts are read only from a TI-85 file of at least a header and a
  // checksum, no larger than any link file.
  bool has_parts = false;
  DataSectionEnd data_section;
  // The bytes after the checksum.
  std::size_t after_checksum = 0;
};

// The kind of file the signature tells. A file larger than any link file
// is one only as such a file and its padding, which its data-section
// length places.
LinkFileKind kind_of(Bytes bytes) {
  if (bytes.size() < kSignature.size()) return LinkFileKind::not_link_file;
  const std::string_view signature = as_text(bytes.first(kSignature.size()));
  if (signature != kSignature) {
    return signature.starts_with(kTiSignaturePrefix) ? LinkFileKind::other_calculator
                                                     : LinkFileKind::not_link_file;
  }
  if (bytes.size() > kMaxPaddedFileLength) return LinkFileKind::not_link_file;
  if (bytes.size() > kMaxLinkFileLength &&
      !padding_from(bytes, kFileHeaderLength + word_at(bytes, kDataSectionLengthOffset) +
                               kFileChecksumLength)) {
    return LinkFileKind::not_link_file;
  }
  return LinkFileKind::ti85;
}

Frame frame_of(Bytes bytes) {
  Frame frame;
  frame.kind = kind_of(bytes);
  if (frame.kind != LinkFileKind::ti85 || bytes.size() < kLeastFileLength) return frame;
  frame.has_parts = true;
  frame.data_section = choose_data_section_end(bytes, bytes.size() > kMaxLinkFileLength);
  const std::size_t end = frame.data_section.end;
  frame.after_checksum = frame.data_section.cut ? bytes.size() : end + kFileChecksumLength;
  if (is_backup(bytes, end)) frame.kind = LinkFileKind::ti85_backup;
  return frame;
}

OtherCalculator other_calculator_of(Bytes bytes) {
  OtherCalculator other;
  other.signature = as_text(bytes.first(kSignature.size()));
  other.description = describe_ti_signature(other.signature);
  if (other.signature == "**TIFL**" && bytes.size() > kFlashDeviceOffset) {
    other.device = bytes[kFlashDeviceOffset];
    other.flash_device = describe_flash_device(*other.device);
  }
  return other;
}

ForeignFile foreign_file_of(Bytes bytes) {
  const Bytes after_mark = bytes.subspan(std::min(bytes.size(), kByteOrderMark.size()));
  if (as_text(bytes).starts_with(kByteOrderMark) &&
      as_text(after_mark).starts_with(kTiSignaturePrefix)) {
    return {identify_known_format(after_mark).description, false, true};
  }
  const KnownFormat format = identify_known_format(bytes);
  return {format.description, format.archive, false};
}

// A file that is no link file: what it is, where its first bytes tell; or,
// with the TI-85 signature, one larger than any TI-85 file.
void read_not_link_file(Bytes bytes, LinkFileReading& reading) {
  if (!as_text(bytes).starts_with(kSignature)) {
    reading.foreign = foreign_file_of(bytes);
  } else if (bytes.size() > kMaxLinkFileLength) {
    reading.faults.add({FaultKind::file_too_large, kMaxLinkFileLength,
                        static_cast<std::uint32_t>(bytes.size()),
                        static_cast<std::uint32_t>(kMaxLinkFileLength)});
    reading.fault_count = reading.faults.size();
  }
}

void check_signature_bytes(Bytes bytes, LinkFileReading& reading) {
  if (bytes.size() < kSignatureBytesOffset + kSignatureBytes.size()) return;
  const Bytes found = bytes.subspan(kSignatureBytesOffset, kSignatureBytes.size());
  if (std::equal(found.begin(), found.end(), kSignatureBytes.begin())) return;
  const auto packed = [](auto b) {
    return static_cast<std::uint32_t>(b[0] << 16 | b[1] << 8 | b[2]);
  };
  reading.faults.add(
      {FaultKind::signature_bytes, kSignatureBytesOffset, packed(found), packed(kSignatureBytes)});
}

// The frame's fields: the comment, the data-section length, where the data
// section ends and its sum.
void read_frame_fields(Bytes bytes, const Frame& frame, LinkFileReading& reading) {
  reading.comment = bytes.subspan(kCommentOffset, kCommentLength);
  reading.data_section_length = word_at(bytes, kDataSectionLengthOffset);
  reading.data_section_end = frame.data_section.end;
  const std::size_t held = frame.data_section.end - kFileHeaderLength;
  reading.computed_checksum = frame.data_section.sum
                                  ? *frame.data_section.sum
                                  : byte_sum(bytes.subspan(kFileHeaderLength, held));
  reading.has_checksum = !frame.data_section.cut;
}

// What the frame's checks need to know of the parts.
struct PartsRead {
  bool end_in_a_cut = false;
  // libtifiles leaves out the length word of an empty third section of a
  // backup, and counts it in the data-section length.
  bool length_word_left_out = false;
};

// The backup, or the entries (counted, with their faults).
PartsRead read_parts(Bytes bytes, const Frame& frame, LinkFileReading& reading) {
  PartsRead parts;
  if (frame.kind == LinkFileKind::ti85_backup) {
    reading.backup = read_backup(bytes, frame.data_section.end, frame.data_section.cut);
    parts.end_in_a_cut = ends_in_a_cut(reading.backup->faults);
    parts.length_word_left_out = reading.backup->sections[2].length_word_left_out;
    return parts;
  }
  for (EntryCursor cursor(bytes, reading); const auto entry = cursor.next();) {
    ++reading.variable_count;
    reading.fault_count += entry->faults.size();
    parts.end_in_a_cut = entry->cut() != nullptr;
  }
  return parts;
}

void check_data_section_length(const Frame& frame, PartsRead parts, LinkFileReading& reading) {
  const std::size_t held = frame.data_section.end - kFileHeaderLength;
  const bool counts_left_out_word =
      parts.length_word_left_out && reading.data_section_length == held + 2;
  if (!frame.data_section.cut && reading.data_section_length != held && !counts_left_out_word) {
    reading.faults.add({FaultKind::data_section_length, kDataSectionLengthOffset,
                        reading.data_section_length, static_cast<std::uint32_t>(held)});
  }
}

// The file checksum against the data section's sum; in a file that ends
// before it, what is cut off where the parts end whole.
void check_file_checksum(Bytes bytes, const Frame& frame, PartsRead parts,
                         LinkFileReading& reading) {
  const std::size_t end = frame.data_section.end;
  if (reading.has_checksum) {
    reading.stored_checksum = word_at(bytes, end);
    if (reading.stored_checksum != reading.computed_checksum) {
      reading.faults.add(
          {FaultKind::file_checksum, end, reading.stored_checksum, reading.computed_checksum});
    }
  } else if (!parts.end_in_a_cut) {
    // The parts end whole where the file does: what is cut off is the rest
    // of the data section, or the checksum.
    const std::size_t by_length = kFileHeaderLength + reading.data_section_length;
    reading.closing_faults.add(end < by_length
                                   ? ending_in(true, bytes.size(), PartField::data_section,
                                               kFileHeaderLength, reading.data_section_length)
                                   : ending_in(true, bytes.size(), PartField::file_checksum,
                                               by_length, kFileChecksumLength));
  }
}

void check_after_checksum(Bytes bytes, const Frame& frame, LinkFileReading& reading) {
  if (frame.after_checksum >= bytes.size()) return;
  reading.padding = padding_from(bytes, frame.after_checksum);
  if (!reading.padding) {
    reading.closing_faults.add({FaultKind::bytes_after_checksum, frame.after_checksum,
                                static_cast<std::uint32_t>(bytes.size() - frame.after_checksum),
                                0});
  }
}

// Whether the byte at `at` is a carriage return that a text-mode transfer
// put before a line feed.
bool is_added_carriage_return(Bytes bytes, std::size_t at) {
  return bytes[at] == kCarriageReturn && at + 1 < bytes.size() && bytes[at + 1] == kLineFeed;
}

// Whether the byte at `at` is a line feed that no carriage return stands
// before, which no text-mode transfer leaves.
bool is_lone_line_feed(Bytes bytes, std::size_t at) {
  return bytes[at] == kLineFeed && (at == 0 || bytes[at - 1] != kCarriageReturn);
}

// A file as a text-mode transfer's undoing would leave it, taken byte by
// byte: what is needed of it is its data-section length, the sum of its
// data section and the two bytes after it.
class RestoredFile {
 public:
  void take(std::uint8_t byte) {
    const std::size_t by_length = kFileHeaderLength + length_;
    if (taken_ == kDataSectionLengthOffset) length_ = byte;
    if (taken_ == kDataSectionLengthOffset + 1) length_ |= static_cast<std::uint16_t>(byte << 8);
    if (taken_ >= kFileHeaderLength) take_data_section_byte(byte, by_length);
    ++taken_;
  }
  // Whether it holds its data section and checksum whole, and they agree.
  bool sound() const {
    return taken_ >= kFileHeaderLength + length_ + kFileChecksumLength && checksum_ == sum_;
  }

 private:
  void take_data_section_byte(std::uint8_t byte, std::size_t by_length) {
    if (taken_ < by_length) sum_ += byte;
    if (taken_ == by_length) checksum_ = byte;
    if (taken_ == by_length + 1) checksum_ |= static_cast<std::uint16_t>(byte << 8);
  }

  std::size_t taken_ = 0;
  std::uint16_t length_ = 0;
  std::uint16_t sum_ = 0;
  std::uint16_t checksum_ = 0;
};

}  // namespace

std::string_view type_name(std::uint8_t type) {
  return type < kTypeNames.size() ? kTypeNames[type] : std::string_view();
}

const Fault* VariableEntry::cut() const {
  for (const Fault& fault : faults) {
    if (fault.kind == FaultKind::cut_short || fault.kind == FaultKind::file_ends) return &fault;
  }
  return nullptr;
}

LinkFileReading read_link_file(Bytes bytes) {
  LinkFileReading reading;
  const Frame frame = frame_of(bytes);
  reading.kind = frame.kind;
  if (frame.kind == LinkFileKind::other_calculator) {
    reading.other_calculator = other_calculator_of(bytes);
    return reading;
  }
  if (frame.kind == LinkFileKind::not_link_file) {
    read_not_link_file(bytes, reading);
    return reading;
  }
  check_signature_bytes(bytes, reading);
  if (!frame.has_parts) {
    reading.faults.add({FaultKind::file_too_short, bytes.size(),
                        static_cast<std::uint32_t>(bytes.size()),
                        static_cast<std::uint32_t>(kLeastFileLength)});
    reading.fault_count = reading.faults.size();
    return reading;
  }
  read_frame_fields(bytes, frame, reading);
  const PartsRead parts = read_parts(bytes, frame, reading);
  check_data_section_length(frame, parts, reading);
  check_file_checksum(bytes, frame, parts, reading);
  check_after_checksum(bytes, frame, reading);
  reading.fault_count += reading.faults.size() + reading.closing_faults.size();
  if (reading.backup) reading.fault_count += reading.backup->faults.size();
  return reading;
}

std::optional<TextModeTransfer> find_text_mode_transfer(Bytes bytes,
                                                        const LinkFileReading& reading) {
  if (reading.sound() ||
      (reading.kind != LinkFileKind::ti85 && reading.kind != LinkFileKind::ti85_backup)) {
    return std::nullopt;
  }
  TextModeTransfer transfer;
  RestoredFile restored;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (is_lone_line_feed(bytes, at)) return std::nullopt;
    if (!is_added_carriage_return(bytes, at)) {
      restored.take(bytes[at]);
    } else if (transfer.count++ == 0) {
      transfer.first_offset = at;
    }
  }
  if (transfer.count == 0 || !restored.sound()) return std::nullopt;
  return transfer;
}

Bytes undo_text_mode_transfer(std::span<std::uint8_t> bytes) {
  std::size_t kept = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (!is_added_carriage_return(bytes, at)) bytes[kept++] = bytes[at];
  }
  return bytes.first(kept);
}

LinkFileReading read_restored_link_file(Bytes restored, const TextModeTransfer& transfer) {
  LinkFileReading reading = read_link_file(restored);
  reading.faults.add({FaultKind::text_mode_transfer, transfer.first_offset,
                      static_cast<std::uint32_t>(transfer.count), 0});
  ++reading.fault_count;
  return reading;
}

EntryCursor::EntryCursor(Bytes bytes) : bytes_(bytes) {
  const Frame frame = frame_of(bytes);
  if (frame.has_parts && frame.kind == LinkFileKind::ti85) {
    at_ = kFileHeaderLength;
    end_ = frame.data_section.end;
    file_cut_ = frame.data_section.cut;
  }
}

EntryCursor::EntryCursor(Bytes bytes, const LinkFileReading& reading) : bytes_(bytes) {
  if (reading.kind == LinkFileKind::ti85 && reading.data_section_end != 0) {
    at_ = kFileHeaderLength;
    end_ = reading.data_section_end;
    file_cut_ = !reading.has_checksum;
  }
}

std::optional<VariableEntry> EntryCursor::next() {
  if (at_ >= end_) return std::nullopt;
  return read_entry(bytes_, end_, file_cut_, at_, ++count_);
}

}  // namespace vxpack::groupfile
