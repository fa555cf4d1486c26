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
constexpr std::size_t kLeastFileLength = kFileHeaderLength + kFileChecksumLength;

constexpr std::uint8_t kBackupType = 0x1D;
// A backup's header: its length (2), the length of section 1 (2), the type
// (1), the lengths of sections 2 and 3 (2 each), the memory address (2).
constexpr std::uint16_t kBackupHeaderLength = 9;
constexpr std::size_t kBackupHeaderEnd = kFileHeaderLength + 2 + kBackupHeaderLength;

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

std::uint16_t word_at(Bytes bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::string_view as_text(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The data length of a TI-85 type whose data has a fixed size, or 0.
std::uint16_t fixed_data_length(std::uint8_t type) {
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

// Reads the shell program in `content` (the string content), if it is one.
std::optional<ShellProgram> read_shell_program(Bytes content, std::size_t content_offset,
                                               FaultList<8>& faults) {
  // A zero byte, the flag byte, T and the check byte at the least.
  constexpr std::size_t kFramingBytes = 4;
  if (content.size() < kFramingBytes || content[0] != 0x00 || !keywords::is_flag_byte(content[1])) {
    return std::nullopt;
  }
  ShellProgram program;
  program.flag_byte = content[1];
  program.title_length = content[2];
  program.object = content.subspan(3, content.size() - kFramingBytes);
  program.object_offset = content_offset + 3;
  program.check_byte_offset = content_offset + content.size() - 1;
  program.check_byte = content.back();
  program.computed_check_byte =
      static_cast<std::uint8_t>(program.title_length + byte_sum(program.object));

  const Bytes object = program.object;
  if (object.empty()) {
    faults.add({FaultKind::empty_object, program.object_offset, 0, 1});
  } else {
    const auto first_zero = std::find(object.begin(), object.end(), 0x00);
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

// Reads the entries' layout alone, to weigh which of two disagreeing
// lengths the file goes on after.
class EntryChain {
 public:
  EntryChain(Bytes bytes, std::size_t end) : bytes_(bytes), end_(end) {}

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

 private:
  Bytes bytes_;
  std::size_t end_;
};

// Reads the entry at `at`, the `number`th, in a data section that ends at
// `end` (where the file ends, when `file_cut`), and moves `at` past it: to
// `end` for an entry cut short.
VariableEntry read_entry(Bytes bytes, std::size_t end, bool file_cut, std::size_t& at,
                         std::size_t number) {
  VariableEntry entry;
  const std::size_t p = at;
  entry.number = number;
  entry.offset = p;
  // Whatever follows, an entry cut short is the last one.
  const auto cut_short = [&](PartField field, std::size_t field_offset, std::size_t length) {
    entry.faults.add(ending_in(file_cut, end, field, field_offset, length));
    at = end;
    return entry;
  };
  if (end - p < 2) return cut_short(PartField::entry_header_length, p, 2);
  entry.header_length = word_at(bytes, p);
  if (end - p < 4) return cut_short(PartField::data_length, p + 2, 2);
  const std::uint16_t data_length = word_at(bytes, p + 2);
  if (end - p < 5) return cut_short(PartField::type, p + 4, 1);
  entry.type = bytes[p + kTypeOffsetInEntry];
  if (end - p < kEntryFixedHeader) return cut_short(PartField::name_length, p + 5, 1);
  const std::uint8_t name_length_field = bytes[p + 5];
  entry.name_offset = p + kEntryFixedHeader;
  const EntryChain chain(bytes, end);

  // The entry-header length and the name length both say where the name
  // ends and the data length's copy stands. Where they disagree, the one
  // whose copy matches the data length, and after which the file goes on,
  // is taken, and the other is the fault.
  std::size_t name_length = name_length_field;
  if (entry.header_length != name_length_field + 4) {
    // How well a name of `length` bytes fits: its copy, then what follows.
    const auto fit = [&](std::size_t length) -> std::size_t {
      const std::size_t copy_at = entry.name_offset + length;
      if (copy_at + 2 > end || word_at(bytes, copy_at) != data_length) return 0;
      return 1 + chain.continuation(copy_at + 2 + data_length);
    };
    if (entry.header_length >= 4 && fit(entry.header_length - 4u) > fit(name_length_field)) {
      name_length = entry.header_length - 4u;
      entry.faults.add({FaultKind::name_against_header, p + 5, name_length_field,
                        static_cast<std::uint32_t>(name_length)});
    } else {
      entry.faults.add(
          {FaultKind::entry_header_length, p, entry.header_length, name_length_field + 4u});
    }
  }
  if (entry.name_offset + name_length > end) {
    entry.name = bytes.subspan(entry.name_offset, end - entry.name_offset);
    return cut_short(PartField::name, entry.name_offset, name_length);
  }
  entry.name = bytes.subspan(entry.name_offset, name_length);
  if (!variable_name_fits(name_length)) {
    entry.faults.add({FaultKind::name_length, p + 5, static_cast<std::uint32_t>(name_length),
                      static_cast<std::uint32_t>(kMaxVariableNameLength)});
  }

  const std::size_t copy_at = entry.name_offset + name_length;
  if (copy_at + 2 > end) return cut_short(PartField::data_length_copy, copy_at, 2);
  const std::uint16_t copy = word_at(bytes, copy_at);
  entry.data_offset = copy_at + 2;
  entry.data_length = data_length;
  if (copy != data_length) {
    // Taken is the length the type or the length word calls for, else the
    // one after which the next entries, or the end of the data section,
    // follow.
    const auto fit = [&](std::uint16_t length) {
      const std::uint16_t fixed = fixed_data_length(entry.type);
      const bool called_for = fixed != 0
                                  ? length == fixed
                                  : has_length_word(entry.type) && entry.data_offset + 2 <= end &&
                                        word_at(bytes, entry.data_offset) + 2u == length;
      return std::pair(called_for, chain.continuation(entry.data_offset + length));
    };
    if (fit(copy) > fit(data_length)) {
      entry.data_length = copy;
      entry.faults.add(
          {FaultKind::data_length, p + 2, data_length, copy, static_cast<std::uint32_t>(copy_at)});
    } else {
      entry.faults.add({FaultKind::data_length_copy, copy_at, copy, data_length,
                        static_cast<std::uint32_t>(p + 2)});
    }
  }
  if (entry.data_offset + entry.data_length > end) {
    entry.data = bytes.subspan(entry.data_offset, end - entry.data_offset);
    return cut_short(PartField::data, entry.data_offset, entry.data_length);
  }
  entry.data = bytes.subspan(entry.data_offset, entry.data_length);
  at = entry.data_offset + entry.data_length;

  const std::size_t type_offset = p + kTypeOffsetInEntry;
  if (type_name(entry.type).empty()) {
    entry.faults.add({FaultKind::unknown_type, type_offset, entry.type, 0});
  }
  if (const std::uint16_t fixed = fixed_data_length(entry.type);
      fixed != 0 && entry.data_length != fixed) {
    entry.faults.add(
        {FaultKind::type_data_length, type_offset, entry.data_length, fixed, entry.type});
  }
  if (!has_length_word(entry.type)) return entry;
  if (entry.data.size() < 2) {
    entry.faults.add({FaultKind::data_too_short, type_offset, entry.data_length, 2, entry.type});
    return entry;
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
  return entry;
}

// A backup's sections, after its header, as far as the data section holds
// them.
void read_backup_sections(Bytes bytes, std::size_t end, bool file_cut, Backup& backup) {
  std::size_t at = kBackupHeaderEnd;
  for (std::size_t i = 0; i < backup.sections.size(); ++i) {
    BackupSection& section = backup.sections[i];
    const std::uint16_t by_header = backup.header_section_lengths[i];
    const auto word_field = static_cast<PartField>(
        static_cast<int>(PartField::section_1_length_word) + 2 * static_cast<int>(i));
    const auto data_field = static_cast<PartField>(static_cast<int>(word_field) + 1);
    const auto number = static_cast<std::uint32_t>(i + 1);
    section.length_word_offset = at;
    if (i + 1 == backup.sections.size() && at == end && by_header == 0) {
      section.length_word_left_out = true;
      section.data_offset = at;
      backup.section_count = i + 1;
      return;
    }
    if (at + 2 > end) {
      backup.faults.add(ending_in(file_cut, end, word_field, at, 2));
      return;
    }
    backup.section_count = i + 1;
    const std::uint16_t by_word = word_at(bytes, at);
    section.length = by_word;
    if (by_word != by_header) {
      // Taken is the length after which the next section's length word,
      // or the end, follows as the header says.
      const auto goes_on = [&](std::size_t length) {
        const std::size_t next = at + 2 + length;
        if (next > end) return 0;
        if (i + 1 == backup.sections.size()) return next == end ? 2 : 1;
        const bool next_word =
            next + 2 <= end && word_at(bytes, next) == backup.header_section_lengths[i + 1];
        const bool third_left_out = i + 2 == backup.sections.size() && next == end &&
                                    backup.header_section_lengths[i + 1] == 0;
        return next_word || third_left_out ? 2 : 1;
      };
      // The header's lengths of sections 1, 2 and 3 stand at 57, 60 and 62.
      const std::size_t header_field = kFileHeaderLength + (i == 0 ? 2 : 3 + 2 * i);
      if (goes_on(by_word) > goes_on(by_header)) {
        backup.faults.add(
            {FaultKind::backup_section_length, header_field, by_header, by_word, number});
      } else {
        section.length = by_header;
        backup.faults.add({FaultKind::backup_length_word, at, by_word, by_header, number});
      }
    }
    section.data_offset = at + 2;
    if (section.data_offset + section.length > end) {
      section.data = bytes.subspan(section.data_offset, end - section.data_offset);
      backup.faults.add(ending_in(file_cut, end, data_field, section.data_offset, section.length));
      return;
    }
    section.data = bytes.subspan(section.data_offset, section.length);
    at = section.data_offset + section.length;
  }
  if (at < end) {
    backup.faults.add(
        {FaultKind::bytes_after_sections, at, static_cast<std::uint32_t>(end - at), 0});
  }
}

Backup read_backup(Bytes bytes, std::size_t end, bool file_cut) {
  Backup backup;
  // The header's fields in order, each with its length.
  constexpr struct {
    PartField field;
    std::size_t length;
  } kHeaderFields[] = {
      {PartField::backup_header_length, 2}, {PartField::section_1_length, 2},
      {PartField::backup_type, 1},          {PartField::section_2_length, 2},
      {PartField::section_3_length, 2},     {PartField::memory_address, 2},
  };
  std::size_t field_at = kFileHeaderLength;
  for (const auto& field : kHeaderFields) {
    if (field_at + field.length > end) {
      backup.faults.add(ending_in(file_cut, end, field.field, field_at, field.length));
      return backup;
    }
    field_at += field.length;
  }
  backup.header_whole = true;
  backup.header_length = word_at(bytes, kFileHeaderLength);
  backup.header_section_lengths = {word_at(bytes, kFileHeaderLength + 2),
                                   word_at(bytes, kFileHeaderLength + 5),
                                   word_at(bytes, kFileHeaderLength + 7)};
  backup.memory_address = word_at(bytes, kFileHeaderLength + 9);
  if (backup.header_length != kBackupHeaderLength) {
    backup.faults.add({FaultKind::backup_header_length, kFileHeaderLength, backup.header_length,
                       kBackupHeaderLength});
  }
  read_backup_sections(bytes, end, file_cut, backup);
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

// Where the parts of a file are, as far as its frame tells.
struct Frame {
  LinkFileKind kind = LinkFileKind::not_link_file;
  // Parts are read only from a TI-85 file of at least a header and a
  // checksum, no larger than any link file.
  bool has_parts = false;
  std::size_t data_section_end = 0;
  // The file ends before its checksum is whole.
  bool cut = false;
  // The bytes after the checksum.
  std::size_t after_checksum = 0;
  // The sum of the data section, where finding its end took it.
  std::optional<std::uint16_t> data_section_sum;
};

Frame frame_of(Bytes bytes) {
  Frame frame;
  if (bytes.size() < kSignature.size()) return frame;
  const std::string_view signature = as_text(bytes.first(kSignature.size()));
  if (signature != kSignature) {
    if (signature.starts_with(kTiSignaturePrefix)) frame.kind = LinkFileKind::other_calculator;
    return frame;
  }
  if (bytes.size() > kMaxPaddedFileLength) return frame;
  // Larger than any link file: one only with padding after its checksum,
  // which its data-section length places.
  const bool oversized = bytes.size() > kMaxLinkFileLength;
  if (oversized &&
      !padding_from(bytes, kFileHeaderLength + word_at(bytes, kDataSectionLengthOffset) +
                               kFileChecksumLength)) {
    return frame;
  }
  frame.kind = LinkFileKind::ti85;
  if (bytes.size() < kLeastFileLength) return frame;
  frame.has_parts = true;

  const std::size_t length = word_at(bytes, kDataSectionLengthOffset);
  const std::size_t by_length = kFileHeaderLength + length;
  const std::size_t last_two = bytes.size() - kFileChecksumLength;
  const auto sum_to = [&](std::size_t at) {
    return byte_sum(bytes.subspan(kFileHeaderLength, at - kFileHeaderLength));
  };
  const std::uint16_t sum_to_end = sum_to(last_two);
  const bool sums_at_end = word_at(bytes, last_two) == sum_to_end;
  std::optional<std::uint16_t> sum_to_length;
  if (by_length + kFileChecksumLength < bytes.size()) sum_to_length = sum_to(by_length);
  const bool sums_at_length = sum_to_length && word_at(bytes, by_length) == *sum_to_length;
  if (oversized || (sums_at_length && (!sums_at_end || !parts_end_in_a_cut(bytes, by_length)))) {
    // The data-section length and the checksum after it agree: what
    // follows was added by whatever carried the file. (Where the last two
    // bytes sum what is before them too, the parts tell.)
    frame.data_section_end = by_length;
    frame.data_section_sum = sum_to_length;
  } else if (sums_at_end && !(by_length > last_two && parts_end_in_a_cut(bytes, last_two))) {
    // A data-section length that calls for more than the file holds, and
    // last two bytes that sum what is before them: either the length is
    // wrong, or the file was cut where two bytes happen to sum so. The
    // parts tell: cut, they end before they are whole.
    frame.data_section_end = last_two;
    frame.data_section_sum = sum_to_end;
  } else if (by_length + kFileChecksumLength > bytes.size()) {
    // Shorter than its data-section length calls for: cut off.
    frame.data_section_end = std::min(by_length, bytes.size());
    frame.cut = true;
  } else {
    frame.data_section_end = last_two;
    frame.data_section_sum = sum_to_end;
  }
  frame.after_checksum = frame.cut ? bytes.size() : frame.data_section_end + kFileChecksumLength;
  if (is_backup(bytes, frame.data_section_end)) frame.kind = LinkFileKind::ti85_backup;
  return frame;
}

}  // namespace

std::string_view type_name(std::uint8_t type) {
  switch (type) {
    case 0x00:
      return "real";
    case 0x01:
      return "complex";
    case 0x02:
      return "vector";
    case 0x03:
      return "complex vector";
    case 0x04:
      return "list";
    case 0x05:
      return "complex list";
    case 0x06:
      return "matrix";
    case 0x07:
      return "complex matrix";
    case 0x08:
      return "constant";
    case 0x09:
      return "complex constant";
    case 0x0A:
      return "equation";
    case 0x0C:
      return "string";
    case 0x0D:
      return "function graph";
    case 0x0E:
      return "polar graph";
    case 0x0F:
      return "parametric graph";
    case 0x10:
      return "diff eq graph";
    case 0x11:
      return "picture";
    case 0x12:
      return "program";
    case 0x13:
      return "range";
    case 0x17:
      return "function window";
    case 0x18:
      return "polar window";
    case 0x19:
      return "parametric window";
    case 0x1A:
      return "diff eq window";
    case 0x1B:
      return "saved window";
    case 0x1D:
      return "backup";
    case 0x2A:
      return "y-variable";
    default:
      return {};
  }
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
    OtherCalculator& other = reading.other_calculator;
    other.signature = as_text(bytes.first(kSignature.size()));
    other.description = describe_ti_signature(other.signature);
    if (other.signature == "**TIFL**" && bytes.size() > kFlashDeviceOffset) {
      other.device = bytes[kFlashDeviceOffset];
      other.flash_device = describe_flash_device(*other.device);
    }
    return reading;
  }
  const bool ti85_signature = as_text(bytes).starts_with(kSignature);
  if (frame.kind == LinkFileKind::not_link_file && !ti85_signature) {
    const Bytes after_mark = bytes.subspan(std::min(bytes.size(), kByteOrderMark.size()));
    if (as_text(bytes).starts_with(kByteOrderMark) &&
        as_text(after_mark).starts_with(kTiSignaturePrefix)) {
      reading.foreign = {identify_known_format(after_mark).description, false, true};
    } else {
      const KnownFormat format = identify_known_format(bytes);
      reading.foreign = {format.description, format.archive, false};
    }
  }
  if (bytes.size() > kMaxLinkFileLength && frame.kind == LinkFileKind::not_link_file &&
      ti85_signature) {
    // Larger than any link file: no TI-85 file, whatever its first bytes.
    reading.faults.add({FaultKind::file_too_large, kMaxLinkFileLength,
                        static_cast<std::uint32_t>(bytes.size()),
                        static_cast<std::uint32_t>(kMaxLinkFileLength)});
    reading.fault_count = reading.faults.size();
    return reading;
  }
  if (frame.kind == LinkFileKind::not_link_file) return reading;

  const std::size_t signature_end = kSignatureBytesOffset + kSignatureBytes.size();
  if (bytes.size() >= signature_end) {
    const Bytes found = bytes.subspan(kSignatureBytesOffset, kSignatureBytes.size());
    if (!std::equal(found.begin(), found.end(), kSignatureBytes.begin())) {
      const auto packed = [](auto b) {
        return static_cast<std::uint32_t>(b[0] << 16 | b[1] << 8 | b[2]);
      };
      reading.faults.add({FaultKind::signature_bytes, kSignatureBytesOffset, packed(found),
                          packed(kSignatureBytes)});
    }
  }
  if (!frame.has_parts) {
    reading.faults.add({FaultKind::file_too_short, bytes.size(),
                        static_cast<std::uint32_t>(bytes.size()),
                        static_cast<std::uint32_t>(kLeastFileLength)});
    reading.fault_count = reading.faults.size();
    return reading;
  }

  reading.comment = bytes.subspan(kCommentOffset, kCommentLength);
  reading.data_section_length = word_at(bytes, kDataSectionLengthOffset);
  reading.data_section_end = frame.data_section_end;
  const std::size_t held = frame.data_section_end - kFileHeaderLength;
  reading.computed_checksum = frame.data_section_sum
                                  ? *frame.data_section_sum
                                  : byte_sum(bytes.subspan(kFileHeaderLength, held));
  reading.has_checksum = !frame.cut;

  bool parts_end_in_a_cut = false;
  bool length_word_left_out = false;
  if (frame.kind == LinkFileKind::ti85_backup) {
    reading.backup = read_backup(bytes, frame.data_section_end, frame.cut);
    parts_end_in_a_cut = ends_in_a_cut(reading.backup->faults);
    length_word_left_out = reading.backup->sections[2].length_word_left_out;
  } else {
    for (EntryCursor cursor(bytes, reading); const auto entry = cursor.next();) {
      ++reading.variable_count;
      reading.fault_count += entry->faults.size();
      parts_end_in_a_cut = entry->cut() != nullptr;
    }
  }

  // libtifiles counts the length word it leaves out.
  const bool counts_left_out_word = length_word_left_out && reading.data_section_length == held + 2;
  if (!frame.cut && reading.data_section_length != held && !counts_left_out_word) {
    reading.faults.add({FaultKind::data_section_length, kDataSectionLengthOffset,
                        reading.data_section_length, static_cast<std::uint32_t>(held)});
  }
  if (reading.has_checksum) {
    reading.stored_checksum = word_at(bytes, frame.data_section_end);
    if (reading.stored_checksum != reading.computed_checksum) {
      reading.faults.add({FaultKind::file_checksum, frame.data_section_end, reading.stored_checksum,
                          reading.computed_checksum});
    }
  } else if (!parts_end_in_a_cut) {
    // The parts end whole where the file does: what is cut off is the rest
    // of the data section, or the checksum.
    const std::size_t by_length = kFileHeaderLength + reading.data_section_length;
    reading.closing_faults.add(frame.data_section_end < by_length
                                   ? ending_in(true, bytes.size(), PartField::data_section,
                                               kFileHeaderLength, reading.data_section_length)
                                   : ending_in(true, bytes.size(), PartField::file_checksum,
                                               by_length, kFileChecksumLength));
  }
  if (frame.after_checksum < bytes.size()) {
    reading.padding = padding_from(bytes, frame.after_checksum);
    if (!reading.padding) {
      reading.closing_faults.add({FaultKind::bytes_after_checksum, frame.after_checksum,
                                  static_cast<std::uint32_t>(bytes.size() - frame.after_checksum),
                                  0});
    }
  }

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
  // The file as it was before the transfer, byte by byte: what is needed of
  // it is its data-section length, the sum of its data section and the two
  // bytes after it.
  TextModeTransfer transfer;
  std::size_t restored = 0;
  std::uint16_t length = 0;
  std::uint16_t sum = 0;
  std::uint16_t checksum = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const std::uint8_t byte = bytes[at];
    if (byte == kLineFeed && (at == 0 || bytes[at - 1] != kCarriageReturn)) return std::nullopt;
    if (byte == kCarriageReturn && at + 1 < bytes.size() && bytes[at + 1] == kLineFeed) {
      if (transfer.count++ == 0) transfer.first_offset = at;
      continue;
    }
    const std::size_t by_length = kFileHeaderLength + length;
    if (restored == kDataSectionLengthOffset) length = byte;
    if (restored == kDataSectionLengthOffset + 1) length |= static_cast<std::uint16_t>(byte << 8);
    if (restored >= kFileHeaderLength && restored < by_length) sum += byte;
    if (restored >= kFileHeaderLength && restored == by_length) checksum = byte;
    if (restored >= kFileHeaderLength && restored == by_length + 1) {
      checksum |= static_cast<std::uint16_t>(byte << 8);
    }
    ++restored;
  }
  const bool whole = restored >= kFileHeaderLength + length + kFileChecksumLength;
  if (transfer.count == 0 || !whole || checksum != sum) return std::nullopt;
  return transfer;
}

Bytes undo_text_mode_transfer(std::span<std::uint8_t> bytes) {
  std::size_t kept = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == kCarriageReturn && at + 1 < bytes.size() && bytes[at + 1] == kLineFeed) {
      continue;
    }
    bytes[kept++] = bytes[at];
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
    end_ = frame.data_section_end;
    file_cut_ = frame.cut;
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
