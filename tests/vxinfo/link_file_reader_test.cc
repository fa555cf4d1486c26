// The link file reader by value: files worked out by hand and made by the
// layout builder read back field for field; every single-field corruption
// and every truncation named as a fault of that field, every value of every
// length field losing no variable; backups, bytes after the checksum; the
// kinds of file.
#include "groupfile/link_file_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "groupfile/groupfile.h"
#include "link_file_maker.h"
#include "support/group_file.h"
#include "support/worked_examples.h"
#include "unit/pack_group_file.h"

namespace vxpack::testing {
namespace {

using groupfile::EntryCursor;
using groupfile::FaultKind;
using groupfile::LinkFileKind;
using groupfile::VariableEntry;

// Checks what read_link_file reports about a file as a whole and what EntryCursor reports about
// each variable in it. The tests take bytes from worked examples, from the builder through pack,
// or from make_link_file, damage some of them at offsets the layout fixes, and compare kinds,
// fields and faults. Faults of the frame come with the reading, those of a variable only from
// walking the cursor, so entries_of drains the cursor until next() gives nothing, and describe and
// all_faults join both sources. The corruption test relies on the field list make_link_file
// records as it writes; other tests use fixed offsets, so a layout change must reach both.
std::vector<VariableEntry> entries_of(std::string_view bytes) {
  std::vector<VariableEntry> entries;
  for (EntryCursor cursor(as_bytes(bytes)); auto entry = cursor.next();) entries.push_back(*entry);
  return entries;
}

// Text for failure messages: each fault as the number of its kind in the enum and its offset, the
// frame's first, then the entries' in file order. A file without faults gives an empty string.
std::string describe(const groupfile::LinkFileReading& reading, std::string_view bytes) {
  std::string text;
  for (const auto& fault : reading.faults) {
    text += "frame fault " + std::to_string(static_cast<int>(fault.kind)) + " at " +
            std::to_string(fault.offset) + "; ";
  }
  for (const auto& entry : entries_of(bytes)) {
    for (const auto& fault : entry.faults) {
      text += "entry fault " + std::to_string(static_cast<int>(fault.kind)) + " at " +
              std::to_string(fault.offset) + "; ";
    }
  }
  return text;
}

// A file read whole: the reading, its entries, and every fault of the file
// (the frame's, the entries' or the backup's, and those of its end).
struct WholeReading {
  groupfile::LinkFileReading reading;
  std::vector<VariableEntry> entries;
  std::vector<groupfile::Fault> faults;
};

WholeReading read_whole(std::string_view bytes) {
  WholeReading whole{groupfile::read_link_file(as_bytes(bytes)), {}, {}};
  const auto& reading = whole.reading;
  for (EntryCursor cursor(as_bytes(bytes), reading); auto entry = cursor.next();) {
    whole.entries.push_back(*entry);
  }
  auto& faults = whole.faults;
  faults.assign(reading.faults.begin(), reading.faults.end());
  for (const auto& entry : whole.entries)
    faults.insert(faults.end(), entry.faults.begin(), entry.faults.end());
  if (reading.backup)
    faults.insert(faults.end(), reading.backup->faults.begin(), reading.backup->faults.end());
  faults.insert(faults.end(), reading.closing_faults.begin(), reading.closing_faults.end());
  return whole;
}

std::vector<groupfile::Fault> all_faults(std::string_view bytes) {
  return read_whole(bytes).faults;
}

std::vector<std::string> names_of(std::string_view bytes) {
  std::vector<std::string> names;
  for (const auto& entry : entries_of(bytes)) names.push_back(as_text(entry.name));
  return names;
}

// A fault counts only if one and the same fault has both the field's offset and one of its kinds.
// A right kind at another offset, or another kind at this offset, does not name the field.
bool names_field(const std::vector<groupfile::Fault>& faults, const Field& field) {
  return std::any_of(faults.begin(), faults.end(), [&](const groupfile::Fault& fault) {
    return fault.offset == field.offset && std::find(field.named_by.begin(), field.named_by.end(),
                                                     fault.kind) != field.named_by.end();
  });
}

std::string pack(std::string_view name, std::string_view object, std::uint8_t flag_byte) {
  groupfile::Builder builder;
  // The last argument is the object's size but at least 1, so an empty object passes 1 and not 0.
  return pack_group_file(builder, name, as_bytes(object), flag_byte,
                         static_cast<std::uint8_t>(title_length_of(object)),
                         std::max<std::size_t>(object.size(), 1));
}

// Reals, a list, strings, a program and a shell program, as a calculator
// would send them.
std::vector<MadeVariable> several_variables() {
  // Data with zero bytes in it needs the explicit length: without it the value of x, which begins
  // with a zero byte, would come out empty instead of 10 bytes long. Order and names matter to
  // ListsEveryVariableOfAFileOfManyTypes, which expects Str1 at index 3 and a shell program only
  // under the name hello.
  return {
      {"x", 0x00, std::string("\x00\xFC\x00\x31\x41\x59\x26\x53\x58\x97", 10)},
      {"L1", 0x04, std::string("\x02\x00", 2) + std::string(20, '\x11')},
      {"z", 0x01, std::string(20, '\x22')},
      {"Str1", 0x0C, length_word_data("HELLO WORLD")},
      {"prgm", 0x12, length_word_data("\x01\x02\x03")},
      {"hello", 0x0C, shell_program_data(sample_object(300, "Hello"), 0xDD)},
  };
}

TEST(LinkFileReader, ReadsTheHandWorkedFilesFieldForField) {
  for (const WorkedExample& example : worked_examples()) {
    SCOPED_TRACE(example.label);
    const auto reading = groupfile::read_link_file(as_bytes(example.file));
    EXPECT_EQ(reading.kind, LinkFileKind::ti85);
    EXPECT_TRUE(reading.sound()) << describe(reading, example.file);
    EXPECT_EQ(reading.variable_count, 1u);
    EXPECT_EQ(as_text(reading.comment), "Machine code stored as a string.    VX 1.0");
    const auto entries = entries_of(example.file);
    // An ASSERT, because entries[0] is used right after it; the same holds for the check of
    // shell_program before it is dereferenced.
    ASSERT_EQ(entries.size(), 1u);
    const VariableEntry& entry = entries[0];
    EXPECT_EQ(as_text(entry.name), example.name);
    EXPECT_EQ(entry.type, 0x0C);
    // The six bytes around the object are the length word (2), the zero byte, the flag byte, the
    // title length and the check byte.
    EXPECT_EQ(entry.data_length, example.object.size() + 6);
    ASSERT_TRUE(entry.shell_program);
    EXPECT_EQ(entry.shell_program->flag_byte, example.flag_byte);
    EXPECT_EQ(entry.shell_program->title_length, title_length_of(example.object));
    EXPECT_EQ(as_text(entry.shell_program->object), example.object);
    EXPECT_TRUE(entry.shell_program->title_ends_at_zero);
    EXPECT_EQ(entry.shell_program->check_byte, entry.shell_program->computed_check_byte);
    // The check byte is the last byte of the data, and only the two-byte file checksum follows, so
    // it stands three from the end: in a file of 79 bytes at offset 76, with the checksum at 77
    // and 78.
    EXPECT_EQ(entry.shell_program->check_byte_offset, example.file.size() - 3);
  }
}

// Two readers of the same bytes are held against each other, so a mistake in either one shows as a
// difference in some field, for each mix of name, object size and flag byte.
TEST(LinkFileReader, AgreesWithTheGroupFileReaderOnWhatTheBuilderMakes) {
  const std::string names[] = {"a", "Prog1", "ABCDEFGH"};
  // The last object is as large as the format lets it be with the longest name here. Its 65513
  // bytes plus 6 make 65519 bytes of data; the entry adds 2 + 2 + 1 + 1 + 8 + 2 for its header, an
  // eight-byte name and the repeated length, which comes to 65535, the most a two-byte
  // data-section length holds. Its title of 255 bytes is likewise the most one title-length byte
  // holds.
  const std::string objects[] = {sample_object(1), sample_object(2048), sample_object(2049),
                                 sample_object(65521 - 8, std::string(255, 'T'))};
  for (const std::string& name : names) {
    for (const std::string& object : objects) {
      for (const std::uint8_t flag : {0xFD, 0xDD, 0xBD, 0x7D, 0x9D, 0x5D, 0x3D, 0x1D, 0x66}) {
        SCOPED_TRACE(name + ", " + std::to_string(object.size()) + " bytes, flag " +
                     std::to_string(flag));
        const std::string file = pack(name, object, static_cast<std::uint8_t>(flag));
        const GroupFileReading independent = read_group_file(file);
        // The comparison means something only if the other reader found nothing wrong, so the test
        // stops here otherwise.
        ASSERT_THAT(independent.problems, ::testing::IsEmpty());
        const auto reading = groupfile::read_link_file(as_bytes(file));
        EXPECT_TRUE(reading.sound()) << describe(reading, file);
        const auto entries = entries_of(file);
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_TRUE(entries[0].shell_program);
        const auto& program = *entries[0].shell_program;
        EXPECT_EQ(as_text(entries[0].name), independent.fields.name);
        EXPECT_EQ(program.flag_byte, independent.fields.flag_byte);
        EXPECT_EQ(program.title_length, independent.fields.title_length);
        EXPECT_EQ(as_text(program.object), independent.fields.object);
        EXPECT_EQ(program.check_byte, independent.fields.check_byte);
        EXPECT_EQ(reading.stored_checksum, independent.fields.file_checksum);
      }
    }
  }
}

TEST(LinkFileReader, ListsEveryVariableOfAFileOfManyTypes) {
  const auto variables = several_variables();
  const MadeFile made = make_link_file(variables);
  const auto reading = groupfile::read_link_file(as_bytes(made.bytes));
  EXPECT_TRUE(reading.sound()) << describe(reading, made.bytes);
  EXPECT_EQ(reading.variable_count, variables.size());
  const auto entries = entries_of(made.bytes);
  ASSERT_EQ(entries.size(), variables.size());
  for (std::size_t i = 0; i < variables.size(); ++i) {
    SCOPED_TRACE(variables[i].name);
    EXPECT_EQ(as_text(entries[i].name), variables[i].name);
    EXPECT_EQ(entries[i].type, variables[i].type);
    EXPECT_EQ(as_text(entries[i].data), variables[i].data);
    // Str1 has the same type 0x0C as hello but must not be taken for a shell program: its content
    // starts with H, not with a zero byte.
    EXPECT_EQ(entries[i].shell_program.has_value(), variables[i].name == "hello");
  }
  EXPECT_EQ(as_text(entries[3].string_content), "HELLO WORLD");
}

// One field changed, each byte of it in turn; the rest of the file as it was.
struct Corruption {
  std::string label;
  std::string bytes;
  // The field as a whole, so its offset is that of the field's first byte even when the second
  // byte is the one changed; a fault is expected at that first byte.
  Field field;
};

// Gives one corrupted copy of the file per byte of each recorded field, then two or three copies
// per entry with its type changed. The file must be sound to begin with, since the type offsets
// are found by reading it.
std::vector<Corruption> single_field_corruptions(const MadeFile& made) {
  std::vector<Corruption> corruptions;
  for (const Field& field : made.fields) {
    for (std::size_t byte = 0; byte < field.width; ++byte) {
      std::string bytes = made.bytes;
      // Adding 1 changes the byte whatever it holds, as 0xFF wraps to 0x00. The file checksum is
      // not worked out again, so a corrupted entry upsets the checksum too; that is why the test
      // asks for a fault at the field itself and not just for an unsound file.
      bytes[field.offset + byte] = static_cast<char>(bytes[field.offset + byte] + 1);
      corruptions.push_back(
          {field.label + ", byte " + std::to_string(byte) + " plus 1", bytes, field});
    }
  }
  // The type, changed into types whose data cannot be this entry's.
  std::size_t at = 55;
  for (const auto& entry : entries_of(made.bytes)) {
    // The type byte follows the entry-header length and the data length, two bytes each, hence at
    // + 4. The three kinds cover the three sorts of change made below, and one of them at this
    // offset is enough.
    const Field type{
        "type of " + as_text(entry.name),
        at + 4,
        1,
        {FaultKind::unknown_type, FaultKind::type_data_length, FaultKind::shell_program_type},
        "type"};
    // The second target must not fit the data by chance. A type 0x00 value takes 10 bytes, so an
    // entry of that length is made 0x01, which takes 20. This matters for the demo program as well
    // as for x: its 4 object bytes plus 6 also make 10.
    std::vector<std::uint8_t> targets = {
        0x1E, entry.data_length != 10 ? std::uint8_t{0x00} : std::uint8_t{0x01}};
    // A program, 0x12, has a length word just like a string, so only the shell program inside it
    // can show that the type is wrong. For an ordinary string this change would leave nothing to
    // find.
    if (entry.shell_program) targets.push_back(0x12);
    for (const std::uint8_t target : targets) {
      std::string bytes = made.bytes;
      bytes[type.offset] = static_cast<char>(target);
      corruptions.push_back({type.label + " made " + std::to_string(target), bytes, type});
    }
    // The next entry starts right where this one's data ends. This holds because the lengths come
    // from the uncorrupted file.
    at = entry.data_offset + entry.data_length;
  }
  return corruptions;
}

// Being unsound is not enough here: each corruption must yield a fault at the offset of the
// changed field, of a kind that fits it.
TEST(LinkFileReader, NamesTheFieldOfEverySingleFieldCorruption) {
  const MadeFile files[] = {
      make_link_file({{"demo", 0x0C, shell_program_data(std::string("Hi\0\xC9", 4), 0xFD)}}),
      make_link_file(several_variables()),
  };
  int tried = 0;
  for (const MadeFile& made : files) {
    // The names in the intact file, which each copy with a damaged length inside an entry must
    // still give in the same order.
    const auto names = [&] {
      std::vector<std::string> all;
      for (const auto& entry : entries_of(made.bytes)) all.push_back(as_text(entry.name));
      return all;
    }();
    for (const Corruption& corruption : single_field_corruptions(made)) {
      SCOPED_TRACE(corruption.label);
      const auto reading = groupfile::read_link_file(as_bytes(corruption.bytes));
      EXPECT_FALSE(reading.sound());
      EXPECT_TRUE(names_field(all_faults(corruption.bytes), corruption.field))
          << describe(reading, corruption.bytes);
      // A length that disagrees with its twin does not lose the entries
      // after it: the one that fits is taken.
      if (corruption.field.label.find("length") != std::string::npos &&
          corruption.field.label != "data-section length") {
        // The data-section length is left out of this check because it has no twin within an
        // entry; it tells where the entries end.
        std::vector<std::string> found;
        for (const auto& entry : entries_of(corruption.bytes)) found.push_back(as_text(entry.name));
        EXPECT_EQ(found, names);
      }
      ++tried;
    }
  }
  // Guards against a field list or an entry walk that comes back nearly empty, which would let the
  // loops pass without testing much. The two files give 18 and 67 corruptions, 85 in all.
  EXPECT_GT(tried, 60);
}

// A backup as the calculator sends it.
MadeBackup sample_backup_parts() {
  return {{std::string("system\x01\x02", 8), std::string(40, '\x5A') + "vars",
           std::string("\x0C\x03VAT", 5)},
          0x8B00};
}
MadeFile sample_backup() { return make_backup(sample_backup_parts()); }

TEST(LinkFileReader, ACutFileListsOnlyWhatItHoldsAndSaysWhereItEnds) {
  const MadeFile files[] = {
      make_link_file({{"demo", 0x0C, shell_program_data(std::string("Hi\0\xC9", 4), 0xFD)}}),
      make_link_file(several_variables()),
      sample_backup(),
  };
  for (const MadeFile& made : files) {
    const auto whole = entries_of(made.bytes);
    for (std::size_t length = 0; length < made.bytes.size(); ++length) {
      SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
      const std::string cut = made.bytes.substr(0, length);
      const auto reading = groupfile::read_link_file(as_bytes(cut));
      EXPECT_FALSE(reading.sound());
      if (length < 8) {
        EXPECT_EQ(reading.kind, LinkFileKind::not_link_file);
        continue;
      }
      if (length < 57) {
        EXPECT_TRUE(reading.faults.has(FaultKind::file_too_short));
        continue;
      }
      EXPECT_FALSE(reading.has_checksum);
      // One fault says where the file ends: at its end, in the field that
      // stands there.
      const auto faults = all_faults(cut);
      ASSERT_EQ(std::count_if(faults.begin(), faults.end(),
                              [](const auto& fault) { return fault.kind == FaultKind::file_ends; }),
                1)
          << describe(reading, cut);
      const auto ends = *std::find_if(faults.begin(), faults.end(), [](const auto& fault) {
        return fault.kind == FaultKind::file_ends;
      });
      EXPECT_EQ(ends.offset, length);
      // Until its type byte, a backup's start reads as an entry's.
      if (made.parts.front().field == groupfile::PartField::backup_header_length && length <= 59) {
        EXPECT_EQ(reading.kind, LinkFileKind::ti85);
        continue;
      }
      const auto part = std::find_if(made.parts.begin(), made.parts.end(), [&](const Part& p) {
        return p.offset <= length && length < p.offset + p.width;
      });
      ASSERT_NE(part, made.parts.end());
      if (part->field == groupfile::PartField::entry_header_length && part->offset == length) {
        // Between two entries: what is missing is the rest of the data
        // section, whatever it held.
        EXPECT_EQ(ends.other, static_cast<std::uint32_t>(groupfile::PartField::data_section));
        EXPECT_EQ(ends.found, length - 55);
        EXPECT_EQ(ends.required, made.bytes.size() - 57);
      } else {
        EXPECT_EQ(static_cast<int>(ends.other), static_cast<int>(part->field));
        EXPECT_EQ(ends.found, length - part->offset);
        EXPECT_EQ(ends.required, part->width);
      }
      // The entries before the one it ends in are whole, and as they were.
      const auto entries = entries_of(cut);
      for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        ASSERT_LT(i, whole.size());
        EXPECT_EQ(entries[i].offset, whole[i].offset);
        if (i + 1 < entries.size() || entries[i].cut() == nullptr) {
          EXPECT_EQ(entries[i].cut(), nullptr);
          EXPECT_EQ(as_text(entries[i].name), as_text(whole[i].name));
          EXPECT_EQ(as_text(entries[i].data), as_text(whole[i].data));
        }
        // Every part the cursor hands out lies in the file.
        EXPECT_LE(entries[i].name_offset + entries[i].name.size(), length);
        EXPECT_LE(entries[i].data_offset + entries[i].data.size(), length);
      }
      if (reading.backup) {
        for (std::size_t i = 0; i < reading.backup->section_count; ++i) {
          const auto& section = reading.backup->sections[i];
          EXPECT_LE(section.data_offset + section.data.size(), length);
        }
      }
    }
  }
}

TEST(LinkFileReader, AByteMoreIsAFaultAfterTheChecksumAndLosesNothing) {
  const MadeFile made = make_link_file(several_variables());
  const std::string longer = made.bytes + 'X';
  const auto reading = groupfile::read_link_file(as_bytes(longer));
  EXPECT_TRUE(reading.faults.empty()) << describe(reading, longer);
  ASSERT_EQ(reading.closing_faults.size(), 1u);
  EXPECT_EQ(reading.closing_faults.begin()->kind, FaultKind::bytes_after_checksum);
  EXPECT_EQ(reading.closing_faults.begin()->offset, made.bytes.size());
  EXPECT_EQ(reading.closing_faults.begin()->found, 1u);
  EXPECT_EQ(reading.fault_count, 1u);
  EXPECT_EQ(names_of(longer), names_of(made.bytes));
}

// `bytes` filled up to `size` with `fill`, as a transfer pads a file.
std::string up_to(std::string bytes, std::size_t size, char fill) {
  bytes.resize(size, fill);
  return bytes;
}

TEST(LinkFileReader, PaddingAfterTheChecksumToA128ByteBlockIsNoFault) {
  const std::string file = make_link_file(several_variables()).bytes;
  const std::string backup = sample_backup().bytes;
  struct Case {
    std::string label;
    std::string bytes;
    bool padding;  // else one fault of bytes after the checksum
    std::size_t after;
  };
  const std::size_t block = (file.size() + 127) / 128 * 128;
  std::string mixed = up_to(file, block, '\x1A');
  mixed[file.size() + 3] = '\0';
  std::string other_byte = up_to(file, block, '\x1A');
  other_byte[block - 1] = ' ';
  const Case cases[] = {
      {"0x1A up to the next block", up_to(file, block, '\x1A'), true, file.size()},
      {"zero bytes up to the next block", up_to(file, block, '\0'), true, file.size()},
      {"0x1A and zero bytes", mixed, true, file.size()},
      {"a backup padded", up_to(backup, 256, '\x1A'), true, backup.size()},
      {"a block more than the next", up_to(file, block + 128, '\x1A'), true, file.size()},
      {"zero bytes to a 1024-byte block", up_to(file, 1024, '\0'), true, file.size()},
      {"0x1A to a 1024-byte block and a block more", up_to(file, 2048, '\x1A'), true, file.size()},
      {"a lone 0x1A, the end of a DOS file", file + '\x1A', true, file.size()},
      {"a lone zero byte", file + '\0', false, file.size()},
      {"two 0x1A short of a block", file + "\x1A\x1A", false, file.size()},
      {"short of the next block", up_to(file, block - 1, '\x1A'), false, file.size()},
      {"another byte among the padding", other_byte, false, file.size()},
      {"text after the checksum", file + "more text", false, file.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto reading = groupfile::read_link_file(as_bytes(c.bytes));
    EXPECT_TRUE(reading.faults.empty()) << describe(reading, c.bytes);
    EXPECT_TRUE(reading.has_checksum);
    EXPECT_EQ(reading.stored_checksum, reading.computed_checksum);
    EXPECT_EQ(reading.sound(), c.padding);
    EXPECT_EQ(reading.padding.has_value(), c.padding);
    if (c.padding) {
      EXPECT_EQ(reading.padding->offset, c.after);
      EXPECT_EQ(reading.padding->length, c.bytes.size() - c.after);
      EXPECT_TRUE(reading.closing_faults.empty());
    } else {
      ASSERT_EQ(reading.closing_faults.size(), 1u);
      EXPECT_EQ(reading.closing_faults.begin()->kind, FaultKind::bytes_after_checksum);
      EXPECT_EQ(reading.closing_faults.begin()->offset, c.after);
      EXPECT_EQ(reading.closing_faults.begin()->found, c.bytes.size() - c.after);
    }
    if (reading.backup) {
      EXPECT_EQ(reading.backup->section_count, 3u);
      EXPECT_TRUE(reading.backup->faults.empty());
    } else {
      EXPECT_EQ(names_of(c.bytes), names_of(file));
    }
  }
}

// Three variables of different types: an equation of 28 bytes (its length
// word 26), a list and a shell program.
MadeFile three_variables() {
  return make_link_file({
      {"y1", 0x0A,
       length_word_data(std::string("\x11\x12\x4A\x0F\x58\x3F", 6) + std::string(20, '\x20'))},
      {"L1", 0x04, std::string("\x02\x00", 2) + std::string(20, '\x11')},
      {"hello", 0x0C, shell_program_data(sample_object(40, "Hello"), 0xDD)},
  });
}

TEST(LinkFileReader, EveryValueOfAnyLengthFieldLosesNoVariable) {
  const MadeFile made = three_variables();
  ASSERT_EQ(made.bytes[57], 28);
  const std::vector<std::string> names = names_of(made.bytes);
  ASSERT_EQ(names, (std::vector<std::string>{"y1", "L1", "hello"}));
  std::size_t fields = 0;
  for (const Field& field : made.fields) {
    if (field.label.find("length") == std::string::npos) continue;
    ++fields;
    SCOPED_TRACE(field.label);
    const std::uint32_t original =
        static_cast<std::uint8_t>(made.bytes[field.offset]) |
        (field.width == 2 ? static_cast<std::uint8_t>(made.bytes[field.offset + 1]) << 8 : 0);
    const std::uint32_t values = field.width == 2 ? 0x10000 : 0x100;
    std::size_t lost = 0, unnamed = 0;
    std::uint32_t first_lost = 0, first_unnamed = 0;
    for (std::uint32_t value = 0; value < values; ++value) {
      if (value == original) continue;
      std::string bytes = made.bytes;
      bytes[field.offset] = static_cast<char>(value & 0xFF);
      if (field.width == 2) bytes[field.offset + 1] = static_cast<char>(value >> 8);
      fix_checksum(bytes);
      const WholeReading read = read_whole(bytes);
      const auto& entries = read.entries;
      bool whole = entries.size() == names.size();
      for (std::size_t i = 0; whole && i < entries.size(); ++i) {
        whole = entries[i].cut() == nullptr && as_text(entries[i].name) == names[i];
      }
      if (!whole && lost++ == 0) first_lost = value;
      if (!names_field(read.faults, field) && unnamed++ == 0) first_unnamed = value;
    }
    EXPECT_EQ(lost, 0u) << "variables lost, first at " << first_lost;
    EXPECT_EQ(unnamed, 0u) << "field not named, first at " << first_unnamed;
  }
  // The data-section length; of each entry its header length, data
  // length, name length and repeated data length; the length words of the
  // equation and the string; the title length.
  EXPECT_EQ(fields, 1u + 3 * 4 + 2 + 1);
}

TEST(LinkFileReader, OfTwoLengthsThatDisagreeTakesTheOneTheBytesAroundThemBearOut) {
  // Data sections written out byte by byte; the file checksum is put right
  // unless a row gives the two bytes after the data section.
  const auto file_of = [](std::string_view data_section, std::string_view after = {}) {
    MadeFile made{link_file_header(kMadeComment) + std::string(data_section)};
    finish_link_file(made);
    if (!after.empty()) made.bytes.replace(made.bytes.size() - 2, 2, after);
    return made.bytes;
  };
  struct Case {
    std::string label;
    std::string bytes;
    FaultKind fault;  // names the length not taken
    std::string name;
    std::uint16_t data_length;
    bool cut;
  };
  const Case cases[] = {
      // A real named "x": its entry-header length says two bytes more of
      // name, after which its data would end where the data section does;
      // but the data length's copy does not stand there.
      {"an entry-header length whose copy of the data length is not there",
       file_of(std::string("\x07\x00\x0A\x00\x00\x01x\x0A\x00", 9) + std::string(10, '\x11') +
               "\x22\x22"),
       FaultKind::entry_header_length, "x", 10, false},
      // A list named "x\x01" of 257 (0x0101) bytes whose entry-header length
      // is one short: the copy would then stand one byte sooner, and the
      // data end one byte before the data section does.
      {"an entry-header length one short, whose copy would stand a byte sooner",
       file_of(std::string("\x05\x00\x01\x01\x04\x02x\x01\x01\x01", 10) + std::string(257, '\x33')),
       FaultKind::entry_header_length, "x\x01", 0x0101, false},
      // A list named "x" of 20 bytes, 5 of them in the data section: its
      // name length says one byte more, where the copy does not stand.
      {"a name length whose copy is not there, in an entry the data section ends in",
       file_of(std::string("\x05\x00\x14\x00\x04\x02x\x14\x00", 9) + std::string(5, '\x33')),
       FaultKind::name_against_header, "x", 20, true},
      // A list named "x\x01\x01" of 257 bytes: its name length says two
      // bytes less, where the name's last two bytes read as the copy.
      {"a name length two short, whose copy would stand in the name",
       file_of(std::string("\x07\x00\x01\x01\x04\x01x\x01\x01\x01\x01", 11) +
               std::string(257, '\x33')),
       FaultKind::name_against_header, "x\x01\x01", 0x0101, false},
      // A string "s" of no data whose copy says 5: the two bytes after the
      // data section, a length word of 3, would call for it.
      {"a copy of the data length a length word past the data section calls for",
       file_of(std::string("\x05\x00\x00\x00\x0C\x01s\x05\x00", 9), std::string("\x03\x00", 2)),
       FaultKind::data_length_copy, "s", 0, false},
      // A string "s" whose data length, 7, its length word of 5 calls for;
      // its copy, 2, would end the data section after the length word.
      {"a data length the length word calls for, over a copy that ends the data section",
       file_of(std::string("\x05\x00\x07\x00\x0C\x01s\x02\x00\x05\x00", 11)),
       FaultKind::data_length_copy, "s", 7, true},
      // A list named "x" of 2 bytes, three bytes of no entry after it: its
      // name length says one byte more, where the copy does not stand;
      // the entry-header length's reading ends within the data section.
      {"an entry-header length whose reading ends in the data section, over a name length "
       "whose copy is not there",
       file_of(std::string("\x05\x00\x02\x00\x04\x02x\x02\x00\x33\x33\x44\x44\x44", 14)),
       FaultKind::name_against_header, "x", 2, false},
      // A list of 2 bytes whose entry-header length of 4 says it has no
      // name, and the data length's copy stands right after the name length
      // as it then would; its name length of 3 leaves no room for a copy.
      {"an entry-header length of 4, borne out by a copy right after the name length",
       file_of(std::string("\x04\x00\x02\x00\x04\x03\x02\x00\x33\x33", 10)),
       FaultKind::name_against_header, "", 2, false},
      // A list "s" of no data, last in the data section: the entry-header
      // length's copy ends where the data section does; the name length
      // says one byte more, which leaves no room for one.
      {"an entry-header length whose copy ends the data section",
       file_of(std::string("\x05\x00\x00\x00\x04\x02s\x00\x00", 9)), FaultKind::name_against_header,
       "s", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto reading = groupfile::read_link_file(as_bytes(c.bytes));
    const auto entries = entries_of(c.bytes);
    ASSERT_FALSE(entries.empty()) << describe(reading, c.bytes);
    EXPECT_EQ(as_text(entries.front().name), c.name);
    EXPECT_EQ(entries.front().data_length, c.data_length);
    EXPECT_EQ(entries.front().cut() != nullptr, c.cut) << describe(reading, c.bytes);
    EXPECT_TRUE(entries.front().faults.has(c.fault)) << describe(reading, c.bytes);
  }
}

TEST(LinkFileReader, ReadsABackupSectionBySection) {
  struct Case {
    std::string label;
    MadeBackup backup;
    std::size_t held;  // bytes between the header and the checksum
  };
  const Case cases[] = {
      {"as the calculator sends it", {{"abc", "de", "fghi"}, 0x1234}, 26},
      {"an empty third section", {{"abc", "de", ""}, 0x1234}, 22},
      {"an empty third section's length word left out, as libtifiles writes it",
       {{"abc", "de", ""}, 0x1234, true},
       20},
      {"empty sections", {{"", "", ""}, 0}, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const MadeFile made = make_backup(c.backup);
    EXPECT_EQ(made.bytes.size(), 57 + c.held);
    const auto reading = groupfile::read_link_file(as_bytes(made.bytes));
    EXPECT_EQ(reading.kind, LinkFileKind::ti85_backup);
    EXPECT_TRUE(reading.sound()) << describe(reading, made.bytes);
    EXPECT_TRUE(entries_of(made.bytes).empty());
    ASSERT_TRUE(reading.backup);
    const groupfile::Backup& backup = *reading.backup;
    EXPECT_TRUE(backup.header_whole);
    EXPECT_EQ(backup.header_length, 9u);
    EXPECT_EQ(backup.memory_address, c.backup.memory_address);
    ASSERT_EQ(backup.section_count, 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(as_text(backup.sections[i].data), c.backup.sections[i]);
      EXPECT_EQ(backup.sections[i].length, c.backup.sections[i].size());
    }
    EXPECT_EQ(backup.sections[2].length_word_left_out, c.backup.third_length_word_left_out);
    // The third section's data, left-out length word or not, ends where
    // the data section does.
    EXPECT_EQ(backup.sections[2].data_offset + backup.sections[2].data.size(),
              made.bytes.size() - 2);
  }
}

TEST(LinkFileReader, NamesTheFieldOfEverySingleFieldCorruptionOfABackup) {
  const MadeFile made = sample_backup();
  const MadeBackup parts = sample_backup_parts();
  for (const Field& field : made.fields) {
    // Each byte of the field one more, and its low byte one less.
    for (std::size_t byte = 0; byte <= field.width; ++byte) {
      std::string bytes = made.bytes;
      const std::size_t at = field.offset + (byte < field.width ? byte : 0);
      bytes[at] = static_cast<char>(bytes[at] + (byte < field.width ? 1 : -1));
      SCOPED_TRACE(field.label + (byte < field.width ? ", byte " + std::to_string(byte) + " plus 1"
                                                     : ", one less"));
      const auto reading = groupfile::read_link_file(as_bytes(bytes));
      EXPECT_EQ(reading.kind, LinkFileKind::ti85_backup);
      EXPECT_FALSE(reading.sound());
      EXPECT_TRUE(names_field(all_faults(bytes), field)) << describe(reading, bytes);
      // A section's length that disagrees with its twin loses no section.
      if (field.label.find("section") == std::string::npos) continue;
      ASSERT_TRUE(reading.backup);
      ASSERT_EQ(reading.backup->section_count, 3u);
      for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(as_text(reading.backup->sections[i].data), parts.sections[i]);
      }
    }
  }
}

TEST(LinkFileReader, ASectionWhoseTwoLengthsBothFitIsReadAsTheHeaderSays) {
  // An empty third section whose length word ends the data section: two
  // bytes more for section 2, by its word or by the header, also fit, the
  // third section's word then taken as left out. Neither length is proved
  // wrong, and the header's is taken; the length word is the one at fault.
  MadeBackup parts = sample_backup_parts();
  parts.sections[2].clear();
  const std::string sound = make_backup(parts).bytes;
  // Section 1's length word stands at 66, after the backup's header.
  const std::size_t header_length_of_section_2 = 60;
  const std::size_t word_of_section_2 = 66 + 2 + parts.sections[0].size();
  struct Case {
    std::string label;
    std::size_t changed;
    std::size_t section_2_length;
  };
  const Case cases[] = {
      {"the length word two more", word_of_section_2, parts.sections[1].size()},
      {"the header's length two more", header_length_of_section_2, parts.sections[1].size() + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = sound;
    bytes[c.changed] = static_cast<char>(bytes[c.changed] + 2);
    fix_checksum(bytes);
    const auto reading = groupfile::read_link_file(as_bytes(bytes));
    ASSERT_TRUE(reading.backup);
    ASSERT_EQ(reading.backup->section_count, 3u);
    EXPECT_EQ(reading.backup->sections[1].length, c.section_2_length);
    const auto& faults = reading.backup->faults;
    EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), [&](const groupfile::Fault& fault) {
      return fault.kind == FaultKind::backup_length_word && fault.offset == word_of_section_2;
    })) << describe(reading, bytes);
  }
}

TEST(LinkFileReader, ABackupThatEndsInItsHeaderOrALengthWordHoldsOnlyWhatComesBeforeIt) {
  // As libtifiles writes it: an empty third section, its length word left
  // out. Where the data section, or the file, ends in the header or in the
  // length word of section 1 or 2, nothing after it is read, the third
  // section not as left out.
  MadeBackup parts = sample_backup_parts();
  parts.sections[2].clear();
  parts.third_length_word_left_out = true;
  const std::string sound = make_backup(parts).bytes;
  struct Case {
    std::size_t end;  // one byte into the field
    bool header_whole;
    std::size_t sections_before;
    groupfile::PartField field;
  };
  const Case cases[] = {
      {61, false, 0, groupfile::PartField::section_2_length},
      {67, true, 0, groupfile::PartField::section_1_length_word},
      {67 + 2 + parts.sections[0].size(), true, 1, groupfile::PartField::section_2_length_word},
  };
  for (const Case& c : cases) {
    MadeFile data_section_ends{sound.substr(0, c.end)};
    finish_link_file(data_section_ends);
    for (const std::string& bytes : {data_section_ends.bytes, sound.substr(0, c.end)}) {
      SCOPED_TRACE("ends at " + std::to_string(c.end) +
                   (bytes.size() == c.end ? ", the file too" : ""));
      const auto reading = groupfile::read_link_file(as_bytes(bytes));
      ASSERT_TRUE(reading.backup);
      const groupfile::Backup& backup = *reading.backup;
      EXPECT_EQ(backup.header_whole, c.header_whole);
      EXPECT_EQ(backup.section_count, c.sections_before);
      EXPECT_FALSE(backup.sections[2].length_word_left_out);
      ASSERT_EQ(backup.faults.size(), 1u) << describe(reading, bytes);
      EXPECT_EQ(backup.faults.begin()->other, static_cast<std::uint32_t>(c.field));
    }
  }
}

TEST(LinkFileReader, ABackupWhoseHeaderOrSectionsTheDataSectionDoesNotHoldIsFaulty) {
  const std::string sound = sample_backup().bytes;
  struct Case {
    std::string label;
    std::string bytes;
    FaultKind fault;
  };
  // A data section of 5 bytes: the header's length, section 1's and the
  // type.
  MadeFile five_bytes{link_file_header(kMadeComment) + std::string("\x09\x00\x03\x00\x1D", 5)};
  finish_link_file(five_bytes);
  std::string extra = sound;
  extra.insert(extra.size() - 2, "\x01\x02");
  fix_checksum(extra);
  extra[53] = static_cast<char>(extra[53] + 2);
  std::string overrun = sound;
  // Section 1 and its length word 200 bytes longer.
  overrun[57] = overrun[66] = static_cast<char>(overrun[57] + 200);
  fix_checksum(overrun);
  const Case cases[] = {
      {"a data section of 5 bytes", five_bytes.bytes, FaultKind::cut_short},
      {"two bytes after the third section", extra, FaultKind::bytes_after_sections},
      {"a section longer than the data section", overrun, FaultKind::cut_short},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto reading = groupfile::read_link_file(as_bytes(c.bytes));
    EXPECT_EQ(reading.kind, LinkFileKind::ti85_backup);
    EXPECT_FALSE(reading.sound());
    ASSERT_TRUE(reading.backup);
    EXPECT_TRUE(reading.backup->faults.has(c.fault)) << describe(reading, c.bytes);
    EXPECT_TRUE(reading.has_checksum);
  }
}

TEST(LinkFileReader, TellsTheKindOfFileBySignature) {
  const std::string ti85 = make_link_file({{"x", 0x00, std::string(10, '\0')}}).bytes;
  std::string other_bytes = ti85;
  other_bytes[10] = 0x01;
  std::string backup = ti85;
  backup[59] = 0x1D;
  struct Case {
    std::string label;
    std::string bytes;
    LinkFileKind kind;
    std::string calculator;
  };
  const Case cases[] = {
      {"empty", "", LinkFileKind::not_link_file, ""},
      {"text", "hello, world, this is no link file at all", LinkFileKind::not_link_file, ""},
      {"seven bytes of the signature", "**TI85*", LinkFileKind::not_link_file, ""},
      {"TI-86", "**TI86**" + ti85.substr(8), LinkFileKind::other_calculator, "TI-86 link file"},
      {"TI-83 Plus", "**TI83F*" + ti85.substr(8), LinkFileKind::other_calculator,
       "TI-83 Plus or TI-84 Plus link file"},
      {"TI-89", "**TI89**", LinkFileKind::other_calculator, "TI-89 link file"},
      {"TI flash", "**TIFL**", LinkFileKind::other_calculator, "TI flash file"},
      {"unknown TI", "**TIZZ**", LinkFileKind::other_calculator, ""},
      {"TI-85", ti85, LinkFileKind::ti85, ""},
      {"wrong signature bytes", other_bytes, LinkFileKind::ti85, ""},
      {"backup", backup, LinkFileKind::ti85_backup, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto reading = groupfile::read_link_file(as_bytes(c.bytes));
    EXPECT_EQ(reading.kind, c.kind);
    EXPECT_EQ(reading.other_calculator.description, c.calculator);
    EXPECT_EQ(entries_of(c.bytes).empty(), c.kind != LinkFileKind::ti85);
  }
  // The three bytes found, in their order, against the three a TI-85 file has.
  const auto other = groupfile::read_link_file(as_bytes(other_bytes));
  ASSERT_TRUE(other.faults.has(FaultKind::signature_bytes));
  for (const groupfile::Fault& fault : other.faults) {
    if (fault.kind != FaultKind::signature_bytes) continue;
    EXPECT_EQ(fault.found, 0x1A0C01u);
    EXPECT_EQ(fault.required, 0x1A0C00u);
  }
}

TEST(LinkFileReader, AFileThatEndsInItsSignatureBytesIsOnlyTooShort) {
  const std::string file = make_link_file({{"x", 0x00, std::string(10, '\0')}}).bytes;
  for (std::size_t length = 8; length < 11; ++length) {
    SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
    const std::string cut = file.substr(0, length);
    const auto reading = groupfile::read_link_file(as_bytes(cut));
    ASSERT_EQ(reading.faults.size(), 1u) << describe(reading, cut);
    EXPECT_EQ(reading.faults.begin()->kind, FaultKind::file_too_short);
  }
}

TEST(LinkFileReader, RefusesAFileLargerThanAnyLinkFile) {
  std::string bytes = make_link_file({{"x", 0x00, std::string(10, '\0')}}).bytes;
  bytes.resize(groupfile::kMaxLinkFileLength + 1, '\0');
  const auto reading = groupfile::read_link_file(as_bytes(bytes));
  EXPECT_EQ(reading.kind, LinkFileKind::not_link_file);
  EXPECT_TRUE(reading.faults.has(FaultKind::file_too_large));
  EXPECT_TRUE(entries_of(bytes).empty());
  // The largest a data-section length describes is still read.
  bytes.resize(groupfile::kMaxLinkFileLength);
  EXPECT_FALSE(groupfile::read_link_file(as_bytes(bytes)).faults.has(FaultKind::file_too_large));
}

TEST(LinkFileReader, TheLargestFileLimitLeavesPaddingAside) {
  // The largest files there are, of one variable and of two, padded as a
  // transfer pads them: each is read whole, its padding a note.
  const MadeFile largest =
      make_link_file({{"big", 0x0C, length_word_data(std::string(65522, 'b'))}});
  const MadeFile two = make_link_file({{"one", 0x0C, length_word_data(std::string(32000, '1'))},
                                       {"two", 0x0C, length_word_data(std::string(33500, '2'))}});
  ASSERT_EQ(largest.bytes.size(), groupfile::kMaxLinkFileLength);
  struct Case {
    std::string label;
    std::string bytes;
    std::size_t file_length;
    std::size_t variables;
    bool padded;
  };
  const Case cases[] = {
      {"largest, 0x1A to 128", up_to(largest.bytes, 65664, '\x1A'), 65592, 1, true},
      {"largest, zeros to 1024 and one more block", up_to(largest.bytes, 67584, '\0'), 65592, 1,
       true},
      {"largest and a lone 0x1A", largest.bytes + '\x1A', 65592, 1, true},
      {"two variables, 0x1A to 1024", up_to(two.bytes, 66560, '\x1A'), two.bytes.size(), 2, true},
      // Not padding: a larger file is no link file.
      {"largest, 0x1A short of a block", up_to(largest.bytes, 65663, '\x1A'), 0, 0, false},
      {"largest, another byte in the padding",
       up_to(largest.bytes, 65663, '\x1A') + std::string(1, ' '), 0, 0, false},
      {"largest, past the most padding", up_to(largest.bytes, 67584 + 128, '\0'), 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto reading = groupfile::read_link_file(as_bytes(c.bytes));
    if (!c.padded) {
      EXPECT_EQ(reading.kind, LinkFileKind::not_link_file);
      EXPECT_TRUE(reading.faults.has(FaultKind::file_too_large));
      EXPECT_TRUE(entries_of(c.bytes).empty());
      continue;
    }
    EXPECT_TRUE(reading.sound()) << describe(reading, c.bytes);
    EXPECT_EQ(reading.variable_count, c.variables);
    ASSERT_TRUE(reading.padding.has_value());
    EXPECT_EQ(reading.padding->offset, c.file_length);
    EXPECT_EQ(reading.padding->length, c.bytes.size() - c.file_length);
    EXPECT_EQ(entries_of(c.bytes).size(), c.variables);
  }
}

// Every line feed with a carriage return before it, as a text-mode
// transfer to or from DOS and Windows leaves a file.
std::string through_text_mode(std::string_view bytes) {
  std::string converted;
  for (const char c : bytes) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

TEST(LinkFileReader, ATextModeTransferIsFoundAndUndone) {
  // Line feeds in the data, a data length of 10 (0x0A) and one of 10 in a
  // length word: every one gets its carriage return.
  const MadeFile made =
      make_link_file({{"x", 0x00, std::string(10, '\0')},
                      {"Str", 0x0C, length_word_data("one\ntwo\n")},
                      {"hello", 0x0C, shell_program_data(sample_object(26), 0xFD)}});
  const std::string sent = through_text_mode(made.bytes);
  const std::size_t line_feeds =
      static_cast<std::size_t>(std::count(made.bytes.begin(), made.bytes.end(), '\n'));
  ASSERT_GE(line_feeds, 4u);
  const auto damaged = groupfile::read_link_file(as_bytes(sent));
  EXPECT_FALSE(damaged.sound());
  const auto transfer = groupfile::find_text_mode_transfer(as_bytes(sent), damaged);
  ASSERT_TRUE(transfer.has_value());
  EXPECT_EQ(transfer->count, line_feeds);
  EXPECT_EQ(transfer->first_offset, sent.find("\r\n"));

  std::string buffer = sent;
  const auto restored = groupfile::undo_text_mode_transfer(
      {reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()});
  EXPECT_EQ(as_text(restored), made.bytes);
  // A carriage return that ends what it is given stays, whatever follows
  // in the buffer beyond.
  std::string ends_in_return = "a\r\nb\r\n";
  EXPECT_EQ(as_text(groupfile::undo_text_mode_transfer(
                {reinterpret_cast<std::uint8_t*>(ends_in_return.data()), 5})),
            "a\nb\r");
  const auto reading = groupfile::read_restored_link_file(restored, *transfer);
  EXPECT_EQ(reading.variable_count, 3u);
  EXPECT_EQ(reading.fault_count, 1u);
  ASSERT_EQ(reading.faults.size(), 1u);
  EXPECT_EQ(reading.faults.begin()->kind, FaultKind::text_mode_transfer);
  EXPECT_EQ(reading.faults.begin()->offset, transfer->first_offset);
  EXPECT_EQ(reading.faults.begin()->found, line_feeds);
}

TEST(LinkFileReader, ATextModeTransferOfAFileWhoseLastByteIsALineFeedIsFoundAndUndone) {
  // A checksum whose high byte is 0x0A: the carriage return the transfer
  // put before it stands second to last, its line feed last.
  std::string file;
  for (std::size_t length = 1; length < 200 && (file.empty() || file.back() != '\n'); ++length) {
    file = make_link_file({{"Str", 0x0C, length_word_data(std::string(length, 'a'))}}).bytes;
  }
  ASSERT_EQ(file.back(), '\n');
  const std::string sent = through_text_mode(file);
  ASSERT_EQ(sent.substr(sent.size() - 2), "\r\n");
  const auto transfer =
      groupfile::find_text_mode_transfer(as_bytes(sent), groupfile::read_link_file(as_bytes(sent)));
  ASSERT_TRUE(transfer.has_value());
  std::string buffer = sent;
  EXPECT_EQ(as_text(groupfile::undo_text_mode_transfer(
                {reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()})),
            file);
}

TEST(LinkFileReader, ATextModeTransferOfADataSectionOf256BytesOrMoreIsFound) {
  // Its data-section length's high byte counts as well as its low byte.
  const std::string file =
      make_link_file({{"Str", 0x0C, length_word_data(std::string(300, 'a') + "\n")}}).bytes;
  const std::string sent = through_text_mode(file);
  const auto transfer =
      groupfile::find_text_mode_transfer(as_bytes(sent), groupfile::read_link_file(as_bytes(sent)));
  ASSERT_TRUE(transfer.has_value());
  EXPECT_EQ(transfer->count, 1u);
}

TEST(LinkFileReader, OnlyWhatATextModeTransferExplainsIsTakenForOne) {
  const std::string file = make_link_file({{"Str", 0x0C, length_word_data("one\ntwo\r\n")}}).bytes;
  std::string other_damage = through_text_mode(file);
  other_damage[60] = 'X';
  std::string lone_line_feed = through_text_mode(file);
  lone_line_feed.erase(lone_line_feed.find("\r\n"), 1);
  // An unknown type, its frame sound, and no line feed for a transfer to
  // have touched.
  std::string no_line_feed = make_link_file({{"Str", 0x0C, length_word_data("one two")}}).bytes;
  no_line_feed[59] = 0x0B;
  fix_checksum(no_line_feed);
  ASSERT_EQ(no_line_feed.find('\n'), std::string::npos);
  const struct {
    std::string label;
    std::string bytes;
  } cases[] = {
      {"a sound file with a CR LF of its own", file},
      {"damaged besides", other_damage},
      {"a line feed without its carriage return", lone_line_feed},
      {"cut off", through_text_mode(file).substr(0, 70)},
      {"no link file", "text\r\n"},
      {"damaged, without a line feed", no_line_feed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto reading = groupfile::read_link_file(as_bytes(c.bytes));
    EXPECT_FALSE(groupfile::find_text_mode_transfer(as_bytes(c.bytes), reading).has_value());
  }
}

// Each variable is put into a file of its own whose frame and lengths make_link_file gets right,
// so the faults found belong to the variable's name, type or data.
TEST(LinkFileReader, ChecksEachShellProgramAndTellsOtherStringsApart) {
  struct Case {
    std::string label;
    MadeVariable variable;
    bool shell_program;
    std::vector<FaultKind> faults;
  };
  const std::string hi("Hi\0\xC9", 4);
  auto with_title_length = [](std::string data, std::uint8_t title_length) {
    // Index 4 is the title length: the length word takes 0 and 1, the zero byte 2 and the flag
    // byte 3. The check byte is a sum that includes the title length, so it moves by the same
    // amount modulo 256. For hi it is 0x7C with title length 2, 0x7D with 3 and 0x42 with 200.
    const auto old = static_cast<std::uint8_t>(data[4]);
    data[4] = static_cast<char>(title_length);
    data.back() =
        static_cast<char>(data.back() + title_length - old);  // the check byte still holds
    return data;
  };
  // In the case of the flag byte 0xFE the check byte 0x7C is the right one for this object, so it
  // is the flag byte alone that keeps the string from being a shell program. It then counts as an
  // ordinary string and has no fault.
  const Case cases[] = {
      {"sound", {"demo", 0x0C, shell_program_data(hi, 0xFD)}, true, {}},
      {"title length past the zero byte",
       {"demo", 0x0C, with_title_length(shell_program_data(hi, 0xFD), 3)},
       true,
       {FaultKind::title_length}},
      {"title length before the zero byte",
       {"demo", 0x0C, with_title_length(shell_program_data(hi, 0xFD), 1)},
       true,
       {FaultKind::title_length}},
      {"title length past the object",
       {"demo", 0x0C, with_title_length(shell_program_data(hi, 0xFD), 200)},
       true,
       {FaultKind::title_length}},
      {"no zero byte at all",
       {"demo", 0x0C, shell_program_data("ABC", 0xFD)},
       true,
       {FaultKind::title_length}},
      {"empty object",
       {"demo", 0x0C, length_word_data(std::string("\0\xFD\0\0", 4))},
       true,
       {FaultKind::empty_object}},
      {"stored as a program",
       {"demo", 0x12, shell_program_data(hi, 0x66)},
       true,
       {FaultKind::shell_program_type}},
      {"a flag byte no keyword gives",
       {"demo", 0x0C, length_word_data(std::string("\0\xFE\2Hi\0\xC9\x7C", 8))},
       false,
       {}},
      {"text", {"demo", 0x0C, length_word_data("HELLO")}, false, {}},
      {"empty string", {"demo", 0x0C, length_word_data("")}, false, {}},
      {"string of one byte of data",
       {"demo", 0x0C, std::string(1, '\0')},
       false,
       {FaultKind::data_too_short}},
      {"name of nine bytes",
       {"ninebytes", 0x0C, length_word_data("A")},
       false,
       {FaultKind::name_length}},
      {"name of no byte", {"", 0x0C, length_word_data("A")}, false, {FaultKind::name_length}},
      {"type 0x1E", {"q", 0x1E, "abc"}, false, {FaultKind::unknown_type}},
      {"real of 11 bytes",
       {"q", 0x00, std::string(11, '\0')},
       false,
       {FaultKind::type_data_length}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const MadeFile made = make_link_file({c.variable});
    const auto entries = entries_of(made.bytes);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].shell_program.has_value(), c.shell_program);
    std::vector<FaultKind> kinds;
    for (const auto& fault : entries[0].faults) {
      // Check-byte faults are left out before comparing, so the table makes no statement about
      // them. The other kinds must match in number and order.
      if (fault.kind != FaultKind::check_byte) kinds.push_back(fault.kind);
    }
    EXPECT_EQ(kinds, c.faults);
    if (c.shell_program && c.faults.empty()) {
      EXPECT_TRUE(entries[0].shell_program->title_ends_at_zero);
    }
  }
}

TEST(LinkFileReader, AnEntryThatOverrunsTheDataSectionIsCutShort) {
  const MadeFile made = make_link_file({{"Str1", 0x0C, length_word_data("HELLO")}});
  struct Case {
    std::string label;
    std::string bytes;
  };
  std::string both_lengths_too_long = made.bytes;
  both_lengths_too_long[57] = static_cast<char>(both_lengths_too_long[57] + 3);
  both_lengths_too_long[65] = static_cast<char>(both_lengths_too_long[65] + 3);
  std::string name_too_long = made.bytes;
  name_too_long[55] = static_cast<char>(200);
  name_too_long[60] = static_cast<char>(196);
  std::string three_bytes_more = made.bytes;
  three_bytes_more.insert(three_bytes_more.size() - 2, "\x03\x00\x07", 3);
  const Case cases[] = {
      {"data length past the end", both_lengths_too_long},
      {"name past the end", name_too_long},
      {"three bytes after the last entry", three_bytes_more},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto faults = all_faults(c.bytes);
    EXPECT_TRUE(std::any_of(faults.begin(), faults.end(),
                            [](const auto& fault) { return fault.kind == FaultKind::cut_short; }));
  }
}

}  // namespace
}  // namespace vxpack::testing
