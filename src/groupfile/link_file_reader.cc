/*
 * Takes a link file apart in place: the results are views into the caller's bytes and last only as
 * long as those do. read_link_file judges the frame, then walks the same bytes with an EntryCursor
 * to count the entries and their faults; a caller that wants the entries runs a cursor of its own.
 * Both rely on frame_of, so they agree on whether there are entries to read. Deviations are
 * recorded as faults and reading goes on where it can. Where two length fields contradict each
 * other, the bytes around them decide which one is followed.
 */
#include "groupfile/link_file_reader.h"

#include <algorithm>

#include "keywords/keywords.h"

namespace vxpack::groupfile {

namespace {

// Every entry starts with its entry-header length (2), data length (2),
// type (1) and name length (1).
constexpr std::size_t kEntryFixedHeader = 6;
constexpr std::uint8_t kBackupType = 0x1D;
constexpr std::size_t kTypeOffsetInEntry = 4;
// 55 + 2 = 57 bytes, a complete frame around an empty data section.
constexpr std::size_t kLeastFileLength = kFileHeaderLength + kFileChecksumLength;

// TI-85 types whose data is a length word and that many bytes.
constexpr std::uint8_t kEquationType = 0x0A;
constexpr std::uint8_t kProgramType = 0x12;

constexpr std::string_view kOtherPrefix = "**TI";

// Each signature is exactly as long as kSignature, because read_link_file compares it with the
// file's first 8 bytes as a whole.
constexpr OtherCalculator kOtherCalculators[] = {
    {"**TI73**", "TI-73"},         {"**TI82**", "TI-82"},
    {"**TI83**", "TI-83"},         {"**TI83F*", "TI-83 Plus or TI-84 Plus"},
    {"**TI86**", "TI-86"},         {"**TI89**", "TI-89"},
    {"**TI92**", "TI-92"},         {"**TI92P*", "TI-92 Plus or Voyage 200"},
    {"**TIFL**", "TI flash file"},
};

// Low byte first: the bytes 34 12 give 0x1234. There is no bounds check, so the caller must know
// that at + 1 lies inside bytes.
std::uint16_t word_at(Bytes bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::string_view as_text(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct Frame {
  LinkFileKind kind = LinkFileKind::not_link_file;
  // Entries are read only from a TI-85 file whose frame is complete.
  bool has_entries = false;
};

// Classifies the file by signature, size and first type byte. It reports no faults itself;
// read_link_file does that from the kind returned here.
Frame frame_of(Bytes bytes) {
  Frame frame;
  if (bytes.size() < kSignature.size()) return frame;
  const std::string_view signature = as_text(bytes.first(kSignature.size()));
  if (signature != kSignature) {
    // The TI-85's own signature has been ruled out by now, so the shared prefix means another
    // calculator, even one that the table does not list.
    if (signature.starts_with(kOtherPrefix)) frame.kind = LinkFileKind::other_calculator;
    return frame;
  }
  frame.kind = LinkFileKind::ti85;
  // Outside 57 to 65592 bytes the kind stays ti85, so that read_link_file can report the size as a
  // fault, but has_entries stays false and a cursor yields nothing.
  if (bytes.size() < kLeastFileLength || bytes.size() > kMaxLinkFileLength) return frame;
  const std::size_t first_type = kFileHeaderLength + kTypeOffsetInEntry;
  // The first type byte stands at offset 59. In a file of 61 bytes or fewer that position is
  // missing or belongs to the checksum, so it must not be read as a type.
  if (first_type < bytes.size() - kFileChecksumLength && bytes[first_type] == kBackupType) {
    frame.kind = LinkFileKind::ti85_backup;
    return frame;
  }
  frame.has_entries = true;
  return frame;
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

}  // namespace

// The empty result is also how next() recognises an unknown type, so a type added here stops being
// reported as a fault.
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

LinkFileReading read_link_file(Bytes bytes) {
  LinkFileReading reading;
  const Frame frame = frame_of(bytes);
  reading.kind = frame.kind;
  if (frame.kind == LinkFileKind::other_calculator) {
    // Set before the search so that an unlisted signature is still returned, with an empty name. A
    // match replaces it with the table's entry.
    reading.other_calculator.signature = as_text(bytes.first(kSignature.size()));
    for (const OtherCalculator& known : kOtherCalculators) {
      if (known.signature == reading.other_calculator.signature) reading.other_calculator = known;
    }
  }
  if (frame.kind != LinkFileKind::ti85 && frame.kind != LinkFileKind::ti85_backup) return reading;

  // These bytes may be only the beginning of a larger file, so their last two need not be the
  // checksum, and nothing that is located from the end can be read.
  if (bytes.size() > kMaxLinkFileLength) {
    reading.faults.add({FaultKind::file_too_large, kMaxLinkFileLength,
                        static_cast<std::uint32_t>(bytes.size()),
                        static_cast<std::uint32_t>(kMaxLinkFileLength)});
    reading.fault_count = reading.faults.size();
    return reading;
  }
  const std::size_t signature_end = kSignatureBytesOffset + kSignatureBytes.size();
  // Done before the test for a short file, so a file of 11 to 56 bytes can report both wrong
  // signature bytes and its length.
  if (bytes.size() >= signature_end) {
    const Bytes found = bytes.subspan(kSignatureBytesOffset, kSignatureBytes.size());
    if (!std::equal(found.begin(), found.end(), kSignatureBytes.begin())) {
      const auto packed = [](auto b) {
        // Puts the first byte highest, so 1A 0C 00 becomes 0x1A0C00.
        return static_cast<std::uint32_t>(b[0] << 16 | b[1] << 8 | b[2]);
      };
      reading.faults.add({FaultKind::signature_bytes, kSignatureBytesOffset, packed(found),
                          packed(kSignatureBytes)});
    }
  }
  if (bytes.size() < kLeastFileLength) {
    reading.faults.add({FaultKind::file_too_short, bytes.size(),
                        static_cast<std::uint32_t>(bytes.size()),
                        static_cast<std::uint32_t>(kLeastFileLength)});
    reading.fault_count = reading.faults.size();
    return reading;
  }

  reading.comment = bytes.subspan(kCommentOffset, kCommentLength);
  reading.data_section_length = word_at(bytes, kDataSectionLengthOffset);
  reading.data_section_end = bytes.size() - kFileChecksumLength;
  // What the file really holds decides the extent of the section, not the length field: a file of
  // 100 bytes holds 43. A wrong field is therefore one fault and does not shift the checksum or
  // the entries.
  const std::size_t held = reading.data_section_end - kFileHeaderLength;
  if (reading.data_section_length != held) {
    reading.faults.add({FaultKind::data_section_length, kDataSectionLengthOffset,
                        reading.data_section_length, static_cast<std::uint32_t>(held)});
  }
  reading.stored_checksum = word_at(bytes, reading.data_section_end);
  reading.computed_checksum = byte_sum(bytes.subspan(kFileHeaderLength, held));
  if (reading.stored_checksum != reading.computed_checksum) {
    reading.faults.add({FaultKind::file_checksum, reading.data_section_end, reading.stored_checksum,
                        reading.computed_checksum});
  }

  reading.fault_count = reading.faults.size();
  // Counts by a full walk. For a backup the cursor starts empty, so the variable count stays 0 and
  // only the frame's faults count.
  for (EntryCursor cursor(bytes); const auto entry = cursor.next();) {
    ++reading.variable_count;
    reading.fault_count += entry->faults.size();
  }
  return reading;
}

// Without entries at_ and end_ both stay 0, and the first next() returns nullopt.
EntryCursor::EntryCursor(Bytes bytes) : bytes_(bytes) {
  if (frame_of(bytes).has_entries) {
    at_ = kFileHeaderLength;
    end_ = bytes.size() - kFileChecksumLength;
  }
}

// Works through the entry in file order, testing that each part lies before end_ before reading
// it. Faults travel with the entry returned.
std::optional<VariableEntry> EntryCursor::next() {
  if (at_ >= end_) return std::nullopt;
  VariableEntry entry;
  const std::size_t p = at_;
  entry.offset = p;
  // Whatever follows, an entry cut short is the last one.
  const auto cut_short = [&](std::size_t part_offset, std::size_t part_length) {
    // Moving at_ to end_ below makes the next call return nullopt, since the start of a further
    // entry is unknown. The min keeps the subtraction from wrapping.
    entry.faults.add({FaultKind::entry_cut_short, part_offset,
                      static_cast<std::uint32_t>(end_ - std::min(part_offset, end_)),
                      static_cast<std::uint32_t>(part_length)});
    at_ = end_;
    return entry;
  };
  if (end_ - p < kEntryFixedHeader) return cut_short(p, kEntryFixedHeader);

  entry.header_length = word_at(bytes_, p);
  const std::uint16_t data_length = word_at(bytes_, p + 2);
  entry.type = bytes_[p + kTypeOffsetInEntry];
  const std::uint8_t name_length_field = bytes_[p + 5];
  entry.name_offset = p + kEntryFixedHeader;

  // The entry-header length and the name length both say where the name
  // ends and the data length's copy stands. Where they disagree, the one
  // whose copy matches the data length is taken, and the other is the
  // fault.
  std::size_t name_length = name_length_field;
  // The entry-header length counts the data length, type, name length and name, which is the
  // name's length + 4: a 5-byte name gives 9.
  if (entry.header_length != name_length_field + 4) {
    const auto copy_matches = [&](std::size_t copy_at) {
      // The first test also demands a header length of at least 4, without which the subtraction
      // of 4 below would wrap.
      return copy_at >= entry.name_offset && copy_at + 2 <= end_ &&
             word_at(bytes_, copy_at) == data_length;
    };
    // Counted from the data length at p + 2: header length 9 puts the copy at p + 11, the same
    // place as p + 6 + 5 by the name length.
    const std::size_t by_header = p + 2 + entry.header_length;
    // If both positions match, or neither does, the name-length byte is kept and the entry-header
    // length is reported.
    if (copy_matches(by_header) && !copy_matches(entry.name_offset + name_length_field)) {
      name_length = entry.header_length - 4u;
      entry.faults.add({FaultKind::name_against_header, p + 5, name_length_field,
                        static_cast<std::uint32_t>(name_length)});
    } else {
      entry.faults.add(
          {FaultKind::entry_header_length, p, entry.header_length, name_length_field + 4u});
    }
  }
  if (entry.name_offset + name_length > end_) return cut_short(entry.name_offset, name_length);
  entry.name = bytes_.subspan(entry.name_offset, name_length);
  // A name of 0 or more than 8 bytes is only reported; its end is known, so reading goes on.
  if (!variable_name_fits(name_length)) {
    entry.faults.add({FaultKind::name_length, p + 5, static_cast<std::uint32_t>(name_length),
                      static_cast<std::uint32_t>(kMaxVariableNameLength)});
  }

  const std::size_t copy_at = entry.name_offset + name_length;
  if (copy_at + 2 > end_) return cut_short(copy_at, 2);
  const std::uint16_t copy = word_at(bytes_, copy_at);
  entry.data_offset = copy_at + 2;
  entry.data_length = data_length;
  if (copy != data_length) {
    // Taken is the length after which the next entry, or the end of the
    // data section, follows.
    const auto plausible_end = [&](std::size_t at) {
      // A length is plausible if it ends exactly at the section's end, or just before an entry
      // whose header length fits its name length and whose two data lengths agree.
      if (at == end_) return true;
      if (at > end_ || end_ - at < kEntryFixedHeader) return false;
      const std::size_t next_name_length = bytes_[at + 5];
      const std::size_t next_copy_at = at + kEntryFixedHeader + next_name_length;
      return word_at(bytes_, at) == next_name_length + 4 && next_copy_at + 2 <= end_ &&
             word_at(bytes_, at + 2) == word_at(bytes_, next_copy_at);
    };
    // The copy wins only if it alone is plausible. With a data length of 12, a copy of 10 and 10
    // bytes left in the section, 10 is taken; otherwise the first field stands.
    if (plausible_end(entry.data_offset + copy) &&
        !plausible_end(entry.data_offset + data_length)) {
      entry.data_length = copy;
      entry.faults.add(
          {FaultKind::data_length, p + 2, data_length, copy, static_cast<std::uint32_t>(copy_at)});
    } else {
      entry.faults.add({FaultKind::data_length_copy, copy_at, copy, data_length,
                        static_cast<std::uint32_t>(p + 2)});
    }
  }
  // The data is clipped to what is left, while data_length keeps the stated value. The checks by
  // type below are skipped, as they need the whole data.
  if (entry.data_offset + entry.data_length > end_) {
    entry.data = bytes_.subspan(entry.data_offset, end_ - entry.data_offset);
    return cut_short(entry.data_offset, entry.data_length);
  }
  entry.data = bytes_.subspan(entry.data_offset, entry.data_length);
  // The cursor moves on before the content is checked, so the early returns below still leave it
  // at the next entry.
  at_ = entry.data_offset + entry.data_length;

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
  // Taken from the data's real size, so a wrong length word is reported but does not change what
  // is read. Data of 12 bytes must have the length word 10.
  const std::size_t content_length = entry.data.size() - 2;
  if (*entry.length_word != content_length) {
    entry.faults.add({FaultKind::length_word, entry.data_offset, *entry.length_word,
                      static_cast<std::uint32_t>(content_length), entry.type});
  }
  const Bytes content = entry.data.subspan(2);
  if (entry.is_string()) entry.string_content = content;
  // Tried for programs and equations too, so that a shell program stored under the wrong type is
  // found and reported below.
  entry.shell_program = read_shell_program(content, entry.data_offset + 2, entry.faults);
  // The shells load their programs from strings only.
  if (entry.shell_program && !entry.is_string()) {
    entry.faults.add({FaultKind::shell_program_type, type_offset, entry.type, kStringType});
  }
  return entry;
}

}  // namespace vxpack::groupfile
