// The link file reader by value: files worked out by hand and made by the
// layout builder read back field for field; every single-field corruption
// and every truncation named as a fault of that field; the kinds of file.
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

std::vector<VariableEntry> entries_of(std::string_view bytes) {
  std::vector<VariableEntry> entries;
  for (EntryCursor cursor(as_bytes(bytes)); auto entry = cursor.next();) entries.push_back(*entry);
  return entries;
}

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

// Every fault of the file, the frame's and the entries'.
std::vector<groupfile::Fault> all_faults(std::string_view bytes) {
  const auto reading = groupfile::read_link_file(as_bytes(bytes));
  std::vector<groupfile::Fault> faults(reading.faults.begin(), reading.faults.end());
  for (const auto& entry : entries_of(bytes))
    faults.insert(faults.end(), entry.faults.begin(), entry.faults.end());
  return faults;
}

bool names_field(const std::vector<groupfile::Fault>& faults, const Field& field) {
  return std::any_of(faults.begin(), faults.end(), [&](const groupfile::Fault& fault) {
    return fault.offset == field.offset && std::find(field.named_by.begin(), field.named_by.end(),
                                                     fault.kind) != field.named_by.end();
  });
}

std::string pack(std::string_view name, std::string_view object, std::uint8_t flag_byte) {
  groupfile::Builder builder;
  return pack_group_file(builder, name, as_bytes(object), flag_byte,
                         static_cast<std::uint8_t>(title_length_of(object)),
                         std::max<std::size_t>(object.size(), 1));
}

// Reals, a list, strings, a program and a shell program, as a calculator
// would send them.
std::vector<MadeVariable> several_variables() {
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
    ASSERT_EQ(entries.size(), 1u);
    const VariableEntry& entry = entries[0];
    EXPECT_EQ(as_text(entry.name), example.name);
    EXPECT_EQ(entry.type, 0x0C);
    EXPECT_EQ(entry.data_length, example.object.size() + 6);
    ASSERT_TRUE(entry.shell_program);
    EXPECT_EQ(entry.shell_program->flag_byte, example.flag_byte);
    EXPECT_EQ(entry.shell_program->title_length, title_length_of(example.object));
    EXPECT_EQ(as_text(entry.shell_program->object), example.object);
    EXPECT_TRUE(entry.shell_program->title_ends_at_zero);
    EXPECT_EQ(entry.shell_program->check_byte, entry.shell_program->computed_check_byte);
    EXPECT_EQ(entry.shell_program->check_byte_offset, example.file.size() - 3);
  }
}

TEST(LinkFileReader, AgreesWithTheGroupFileReaderOnWhatTheBuilderMakes) {
  const std::string names[] = {"a", "Prog1", "ABCDEFGH"};
  const std::string objects[] = {sample_object(1), sample_object(2048), sample_object(2049),
                                 sample_object(65521 - 8, std::string(255, 'T'))};
  for (const std::string& name : names) {
    for (const std::string& object : objects) {
      for (const std::uint8_t flag : {0xFD, 0xDD, 0xBD, 0x7D, 0x9D, 0x5D, 0x3D, 0x1D, 0x66}) {
        SCOPED_TRACE(name + ", " + std::to_string(object.size()) + " bytes, flag " +
                     std::to_string(flag));
        const std::string file = pack(name, object, static_cast<std::uint8_t>(flag));
        const GroupFileReading independent = read_group_file(file);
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
    EXPECT_EQ(entries[i].shell_program.has_value(), variables[i].name == "hello");
  }
  EXPECT_EQ(as_text(entries[3].string_content), "HELLO WORLD");
}

// One field changed, each byte of it in turn; the rest of the file as it was.
struct Corruption {
  std::string label;
  std::string bytes;
  Field field;
};

std::vector<Corruption> single_field_corruptions(const MadeFile& made) {
  std::vector<Corruption> corruptions;
  for (const Field& field : made.fields) {
    for (std::size_t byte = 0; byte < field.width; ++byte) {
      std::string bytes = made.bytes;
      bytes[field.offset + byte] = static_cast<char>(bytes[field.offset + byte] + 1);
      corruptions.push_back(
          {field.label + ", byte " + std::to_string(byte) + " plus 1", bytes, field});
    }
  }
  // The type, changed into types whose data cannot be this entry's.
  std::size_t at = 55;
  for (const auto& entry : entries_of(made.bytes)) {
    const Field type{
        "type of " + as_text(entry.name),
        at + 4,
        1,
        {FaultKind::unknown_type, FaultKind::type_data_length, FaultKind::shell_program_type},
        "type"};
    std::vector<std::uint8_t> targets = {
        0x1E, entry.data_length != 10 ? std::uint8_t{0x00} : std::uint8_t{0x01}};
    if (entry.shell_program) targets.push_back(0x12);
    for (const std::uint8_t target : targets) {
      std::string bytes = made.bytes;
      bytes[type.offset] = static_cast<char>(target);
      corruptions.push_back({type.label + " made " + std::to_string(target), bytes, type});
    }
    at = entry.data_offset + entry.data_length;
  }
  return corruptions;
}

TEST(LinkFileReader, NamesTheFieldOfEverySingleFieldCorruption) {
  const MadeFile files[] = {
      make_link_file({{"demo", 0x0C, shell_program_data(std::string("Hi\0\xC9", 4), 0xFD)}}),
      make_link_file(several_variables()),
  };
  int tried = 0;
  for (const MadeFile& made : files) {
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
        std::vector<std::string> found;
        for (const auto& entry : entries_of(corruption.bytes)) found.push_back(as_text(entry.name));
        EXPECT_EQ(found, names);
      }
      ++tried;
    }
  }
  EXPECT_GT(tried, 60);
}

TEST(LinkFileReader, EveryTruncationAndAnExtraByteAreFaultsOfTheFileLength) {
  const MadeFile files[] = {
      make_link_file({{"demo", 0x0C, shell_program_data(std::string("Hi\0\xC9", 4), 0xFD)}}),
      make_link_file(several_variables()),
  };
  for (const MadeFile& made : files) {
    for (std::size_t length = 0; length < made.bytes.size(); ++length) {
      SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
      const std::string cut = made.bytes.substr(0, length);
      const auto reading = groupfile::read_link_file(as_bytes(cut));
      EXPECT_FALSE(reading.sound());
      if (length < 8) {
        EXPECT_EQ(reading.kind, LinkFileKind::not_link_file);
      } else if (length < 57) {
        EXPECT_TRUE(reading.faults.has(FaultKind::file_too_short));
      } else {
        EXPECT_TRUE(reading.faults.has(FaultKind::data_section_length));
      }
      if (length < 57) continue;
      // The entry the cut falls in is cut short at the part that does not
      // fit, and every part the cursor hands out lies in the data section.
      const std::size_t data_section_end = length - 2;
      const std::optional<EntryCut> expected = entry_cut_at(made.fields, data_section_end);
      std::vector<groupfile::Fault> cuts;
      for (const auto& entry : entries_of(cut)) {
        EXPECT_LE(entry.name_offset + entry.name.size(), data_section_end);
        EXPECT_LE(entry.data_offset + entry.data.size(), data_section_end);
        for (const auto& fault : entry.faults) {
          if (fault.kind == FaultKind::entry_cut_short) cuts.push_back(fault);
        }
      }
      ASSERT_EQ(cuts.size(), expected ? 1u : 0u) << describe(reading, cut);
      if (!expected) continue;
      EXPECT_EQ(cuts[0].offset, expected->offset);
      EXPECT_EQ(cuts[0].required, expected->wanted);
      EXPECT_EQ(cuts[0].found, expected->left);
    }
    const auto longer = groupfile::read_link_file(as_bytes(made.bytes + 'X'));
    EXPECT_TRUE(longer.faults.has(FaultKind::data_section_length));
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
      {"TI-86", "**TI86**" + ti85.substr(8), LinkFileKind::other_calculator, "TI-86"},
      {"TI-83 Plus", "**TI83F*" + ti85.substr(8), LinkFileKind::other_calculator,
       "TI-83 Plus or TI-84 Plus"},
      {"TI-89", "**TI89**", LinkFileKind::other_calculator, "TI-89"},
      {"unknown TI", "**TIZZ**", LinkFileKind::other_calculator, ""},
      {"TI-85", ti85, LinkFileKind::ti85, ""},
      {"wrong signature bytes", other_bytes, LinkFileKind::ti85, ""},
      {"backup", backup, LinkFileKind::ti85_backup, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto reading = groupfile::read_link_file(as_bytes(c.bytes));
    EXPECT_EQ(reading.kind, c.kind);
    EXPECT_EQ(reading.other_calculator.name, c.calculator);
    EXPECT_EQ(entries_of(c.bytes).empty(), c.kind != LinkFileKind::ti85);
  }
  EXPECT_TRUE(
      groupfile::read_link_file(as_bytes(other_bytes)).faults.has(FaultKind::signature_bytes));
}

TEST(LinkFileReader, RefusesAFileLargerThanAnyLinkFile) {
  std::string bytes = make_link_file({{"x", 0x00, std::string(10, '\0')}}).bytes;
  bytes.resize(groupfile::kMaxLinkFileLength + 1, '\0');
  const auto reading = groupfile::read_link_file(as_bytes(bytes));
  EXPECT_TRUE(reading.faults.has(FaultKind::file_too_large));
  EXPECT_TRUE(entries_of(bytes).empty());
  // The largest a data-section length describes is still read.
  bytes.resize(groupfile::kMaxLinkFileLength);
  EXPECT_FALSE(groupfile::read_link_file(as_bytes(bytes)).faults.has(FaultKind::file_too_large));
}

TEST(LinkFileReader, ChecksEachShellProgramAndTellsOtherStringsApart) {
  struct Case {
    std::string label;
    MadeVariable variable;
    bool shell_program;
    std::vector<FaultKind> faults;
  };
  const std::string hi("Hi\0\xC9", 4);
  auto with_title_length = [](std::string data, std::uint8_t title_length) {
    const auto old = static_cast<std::uint8_t>(data[4]);
    data[4] = static_cast<char>(title_length);
    data.back() =
        static_cast<char>(data.back() + title_length - old);  // the check byte still holds
    return data;
  };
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
    EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), [](const auto& fault) {
      return fault.kind == FaultKind::entry_cut_short;
    }));
  }
}

}  // namespace
}  // namespace vxpack::testing
