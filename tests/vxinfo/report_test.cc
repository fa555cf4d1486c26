// The report's text, line for line: the blocks of whole files, each fault's
// words, the flag bytes' meanings and keywords, and the escaping of bytes
// that come from a file.
#include "vxinfo/report.h"

#include <gtest/gtest.h>

#include <string>

#include "keywords/keywords.h"
#include "link_file_maker.h"
#include "runtime/text/arguments.h"
#include "support/worked_examples.h"
#include "text_of.h"

namespace vxpack::testing {
namespace {

using groupfile::Fault;
using groupfile::FaultKind;
using groupfile::PartField;

// The whole block for `bytes`, as vxinfo writes it for a file.
std::string report_of(std::string_view file_name, std::string_view bytes) {
  // The calls stand in the order in which the report is read: heading, backup, one block for each
  // variable, closing. Changing it changes the expected texts of the tests that use this helper.
  return text_of([&](runtime::OutputBuffer& out) {
    // The file is read as a whole first, because the heading already gives the counts of variables
    // and faults and the state of the checksum.
    const auto reading = groupfile::read_link_file(as_bytes(bytes));
    vxinfo::write_file_heading(out, file_name, reading);
    if (reading.backup) vxinfo::write_backup(out, *reading.backup);
    // The widths come from the whole file and are fixed before the first variable is written, so a
    // long name in the last entry also moves the columns of the first.
    const vxinfo::ListingColumns columns = vxinfo::listing_columns(as_bytes(bytes), reading);
    for (groupfile::EntryCursor cursor(as_bytes(bytes)); auto entry = cursor.next();) {
      vxinfo::write_variable(out, *entry, columns);
    }
    // The closing holds what lies behind the variables, such as the padding or the bytes after the
    // checksum, or the place where a cut file ends.
    vxinfo::write_file_closing(out, reading);
  });
}

// The object's 4 bytes take in the title: "Hi", its zero byte and one more byte. The title's own
// count of 2 leaves the zero byte out.
TEST(Report, BlockOfASoundGroupFile) {
  EXPECT_EQ(
      report_of("demo.85g", worked_examples()[0].file),
      "demo.85g: TI-85 link file, 1 variable, checksum ok\n"
      "  comment \"Machine code stored as a string.    VX 1.0\"\n"
      "  demo      string          10 bytes  plain ZShell 4.0 program, title \"Hi\" (2 bytes), "
      "object 4 bytes, check byte ok\n");
}

// Two faults of different reach in one file. The checksum concerns the whole file and is told
// before the variables; the unknown type of "q" belongs to one entry and stands under it, indented
// further. The comment "two\0lines" is shown only up to its zero byte.
TEST(Report, BlockOfADamagedFileOfSeveralVariables) {
  std::string bytes = make_link_file(
                          {
                              {"x", 0x00, std::string(10, '\0')},
                              {"Str1", 0x0C, length_word_data(std::string("A\"\\\x1B[2J", 7))},
                              {"lib1", 0x0C, shell_program_data(std::string("L\0\x01", 3), 0x66)},
                              {"q", 0x1E, "abc"},
                          },
                          std::string("two\0lines", 9))
                          .bytes;
  // The file has 130 bytes, so this is index 127, just before the two checksum bytes at 128 and
  // 129. The stored checksum stays 0x083A while the data now sums to 0x083B. Changing a length or
  // a name instead would add other faults to the block.
  bytes[bytes.size() - 3] = static_cast<char>(bytes[bytes.size() - 3] + 1);  // the last data byte
  EXPECT_EQ(report_of("dir/bad\x01.85g", bytes),
            "dir/bad\\x01.85g: TI-85 link file, 4 variables, checksum bad, 2 faults\n"
            "  comment \"two\"\n"
            "  offset 128: file checksum 0x083A, data section sums to 0x083B\n"
            "  x         real            10 bytes\n"
            "  Str1      string           9 bytes  text \"A\\x22\\x5C\\x1B[2J\"\n"
            "  lib1      string           9 bytes  library, title \"L\" (1 byte), object 3 bytes, "
            "check byte ok\n"
            "  q         type 0x1E        3 bytes\n"
            "    offset 120: type 0x1E is no TI-85 variable type\n");
}

// Each file is called "f" to keep the headings short. Files of another kind get no fault count,
// while a file with the TI-85 signature that is merely too short is still reported as a TI-85 link
// file with one fault.
TEST(Report, HeadingsOfFilesThatAreNotTi85VariableFiles) {
  std::string too_large = make_link_file({{"x", 0x00, std::string(10, '\0')}}).bytes;
  // One byte over the limit. The most a file can hold is the 55 bytes before the data section,
  // 65535 bytes that a two-byte length can count, and 2 bytes of checksum: 65592. The offset
  // reported is that of the first byte too many.
  too_large.resize(groupfile::kMaxLinkFileLength + 1, '\0');
  // Used whole behind a byte-order mark, and cut to 56 bytes, one less than the smallest link
  // file: 55 bytes of header and 2 of checksum.
  const std::string sound = worked_examples()[0].file;
  // The header of a flash file, its device byte at offset 48.
  const auto flash_file = [](std::uint8_t device) {
    std::string bytes = "**TIFL**";
    // The signature fills the first 8 bytes; the zeros up to 48 put the device byte at its offset.
    // The bare "**TIFL**" row among the cases ends long before that, so its heading names no
    // calculator.
    bytes.resize(48, '\0');
    bytes += static_cast<char>(device);
    bytes += '\x24';
    return bytes;
  };
  struct Case {
    std::string bytes;
    std::string heading;
  };
  // A string made from a literal ends at the first zero byte, so the gzip row holds three bytes
  // and the ZIP row five. The ELF literal is split because the E after \x7F would otherwise be
  // read as another hex digit.
  const Case cases[] = {
      {"", "f: not a TI-85 link file\n"},
      {"**TI86**\x1A\x0A", "f: TI-86 link file, not a TI-85 file\n"},
      {"**TIFL**\x01\x88", "f: TI flash file, not a TI-85 file\n"},
      // A flash file names its calculator at offset 48.
      {flash_file(0x73), "f: TI flash file for the TI-83 Plus or TI-84 Plus, not a TI-85 file\n"},
      {flash_file(0x74), "f: TI flash file for the TI-73, not a TI-85 file\n"},
      {flash_file(0x98), "f: TI flash file for the TI-89 or TI-89 Titanium, not a TI-85 file\n"},
      {flash_file(0x88), "f: TI flash file for the TI-92 Plus or Voyage 200, not a TI-85 file\n"},
      {flash_file(0x13), "f: TI flash file for device 0x13, not a TI-85 file\n"},
      // What a file that is none is, where its first bytes tell.
      {"\x1F\x8B\x08\x00", "f: not a TI-85 link file: a gzip file; unpack it first\n"},
      {"PK\x03\x04\x14\x00", "f: not a TI-85 link file: a ZIP archive; unpack it first\n"},
      {"\x89PNG\r\n\x1A\n", "f: not a TI-85 link file: a PNG image\n"},
      {"\x7F"
       "ELF\x02",
       "f: not a TI-85 link file: an ELF executable\n"},
      {"\xEF\xBB\xBF" + sound,
       "f: not a TI-85 link file: a UTF-8 byte-order mark before the signature of a TI-85 "
       "link file\n"},
      {"\xEF\xBB\xBF"
       "**TI86**",
       "f: not a TI-85 link file: a UTF-8 byte-order mark before the "
       "signature of a TI-86 link file\n"},
      {"\xEF\xBB\xBFtext", "f: not a TI-85 link file\n"},
      {"**TI8\x1B]*",
       "f: link file of another calculator (signature \"**TI8\\x1B]*\"), not a TI-85 file\n"},
      {too_large,
       "f: not a TI-85 link file\n"
       "  offset 65592: file runs past 65592 bytes, the most a TI-85 link file holds\n"},
      {"**TI85**\x1A\x0C",
       "f: TI-85 link file, 0 variables, checksum cut off, 1 fault\n  offset 10: file ends after "
       "10 bytes, a TI-85 link file holds at least 57\n"},
      {sound.substr(0, 56),
       "f: TI-85 link file, 0 variables, checksum cut off, 1 fault\n  offset 56: file ends after "
       "56 bytes, a TI-85 link file holds at least 57\n"},
  };
  // The comparison takes in the whole report, so it also shows that no comment, variable or
  // further line follows these headings.
  for (const Case& c : cases) EXPECT_EQ(report_of("f", c.bytes), c.heading);
}

TEST(Report, BlockOfABackupWithTheSizeOfEachSection) {
  // The sections hold 3, 2 and 4 bytes. These differ, so a size reported for the wrong section
  // would show.
  std::string damaged = make_backup({{"abc", "de", "fghi"}, 0x8B00}).bytes;
  // Low byte of the two-byte length, which was 2. Section 2's own length word still says 2, and
  // the report gives that as the size and names the 5 in the fault.
  damaged[60] = 5;  // the header's length of section 2
  // Without this the changed byte would also make the checksum bad, and the heading would count a
  // second fault.
  fix_checksum(damaged);
  // The empty third section is listed with 0 bytes and is not a fault.
  EXPECT_EQ(report_of("memory.85b", make_backup({{"abc", "de", ""}, 0x1234, true}).bytes),
            "memory.85b: TI-85 backup, checksum ok\n"
            "  comment \"Made by the vxinfo tests\"\n"
            "  backup, memory address 0x1234: section 1 of 3 bytes, section 2 of 2 bytes, "
            "section 3 of 0 bytes\n");
  EXPECT_EQ(report_of("damaged.85b", damaged),
            "damaged.85b: TI-85 backup, checksum ok, 1 fault\n"
            "  comment \"Made by the vxinfo tests\"\n"
            "  backup, memory address 0x8B00: section 1 of 3 bytes, section 2 of 2 bytes, "
            "section 3 of 4 bytes\n"
            "    offset 60: the backup header's length of section 2 is 5, the section's length "
            "word and what follows it say 2\n");
  // Section 1 has its length word at 66 and its data at 68 to 70; section 2's length word fills 71
  // and 72. A cut at 73 thus leaves the size of section 2 known but none of its data. Section 3 is
  // not listed, although the backup header, which is whole, gives its length at offset 62.
  EXPECT_EQ(report_of("cut.85b", make_backup({{"abc", "de", "fghi"}}).bytes.substr(0, 73)),
            "cut.85b: TI-85 backup, checksum cut off, 1 fault\n"
            "  comment \"Made by the vxinfo tests\"\n"
            "  backup, memory address 0x1234: section 1 of 3 bytes, section 2 of 2 bytes\n"
            "    offset 73: file ends before section 2\n");
}

// The entry of "demo" starts at 55: name length at 60, name at 61 to 64, repeated data length at
// 65 and 66, data at 67 to 76, then the checksum at 77 and 78. The cuts fall before a field or
// inside one.
TEST(Report, ACutFileShowsWhereItEndsAndNothingItDoesNotHold) {
  const std::string file = worked_examples()[0].file;
  // Shared by all the cuts: each leaves the comment whole and the checksum missing, and the
  // variable that was begun is counted even when nothing of it can be listed.
  const std::string heading =
      "f: TI-85 link file, 1 variable, checksum cut off, 1 fault\n"
      "  comment \"Machine code stored as a string.    VX 1.0\"\n";
  struct Case {
    std::size_t length;
    std::string lines;
  };
  // The name appears in the message only once all its bytes are there: at 62 it is just "variable
  // 1", from 65 on it is "demo". The variable gets its own line only at 77, where its data is
  // complete and just the checksum is missing.
  const Case cases[] = {
      {60, "  offset 60: file ends in variable 1, before the name length\n"},
      {62, "  offset 62: file ends in variable 1, after 1 of the 4 bytes of the name\n"},
      {65, "  offset 65: file ends in variable 1 \"demo\", before the repeated data length\n"},
      {66,
       "  offset 66: file ends in variable 1 \"demo\", after 1 of the 2 bytes of the "
       "repeated data length\n"},
      {67, "  offset 67: file ends in variable 1 \"demo\", before the data\n"},
      {70, "  offset 70: file ends in variable 1 \"demo\", after 3 of the 10 bytes of the data\n"},
      {77,
       "  demo      string          10 bytes  plain ZShell 4.0 program, title \"Hi\" (2 bytes), "
       "object 4 bytes, check byte ok\n"
       "  offset 77: file ends before the file checksum\n"},
  };
  for (const Case& c : cases) {
    // The lengths look alike in a failure message, so the trace says which cut went wrong.
    SCOPED_TRACE(c.length);
    EXPECT_EQ(report_of("f", file.substr(0, c.length)), heading + c.lines);
  }
}

TEST(Report, WhatFollowsTheChecksumStandsAfterTheVariables) {
  // This file has 79 bytes, so filling it to 128 adds 49, the number in the padding lines below.
  const std::string file = worked_examples()[0].file;
  const std::string block =
      "  comment \"Machine code stored as a string.    VX 1.0\"\n"
      "  demo      string          10 bytes  plain ZShell 4.0 program, title \"Hi\" (2 bytes), "
      "object 4 bytes, check byte ok\n";
  std::string padded = file;
  padded.resize(128, '\x1A');
  std::string zeros = file;
  zeros.resize(128, '\0');
  std::string mixed = padded;
  // Index 100 lies within the padding, 79 to 127. One zero among the 0x1A bytes is enough for the
  // line to name both values.
  mixed[100] = '\0';
  EXPECT_EQ(report_of("f", padded),
            "f: TI-85 link file, 1 variable, checksum ok\n" + block +
                "  padded with 49 bytes of 0x1A after the file checksum, to 128 bytes\n");
  EXPECT_EQ(report_of("f", zeros),
            "f: TI-85 link file, 1 variable, checksum ok\n" + block +
                "  padded with 49 bytes of 0x00 after the file checksum, to 128 bytes\n");
  EXPECT_EQ(report_of("f", mixed),
            "f: TI-85 link file, 1 variable, checksum ok\n" + block +
                "  padded with 49 bytes of 0x1A and 0x00 after the file checksum, to 128 bytes\n");
  // Bytes other than 0x1A and 0x00 are a fault and count in the heading, while padding is only
  // mentioned. The variables stand before either line.
  EXPECT_EQ(report_of("f", file + "Saved by XYZ"),
            "f: TI-85 link file, 1 variable, checksum ok, 1 fault\n" + block +
                "  offset 79: 12 bytes after the file checksum\n");
}

// Widths follow the text as shown, not the bytes in the file. "parametric window" has 17
// characters and moves the sizes five places right of where short type names leave them. Four
// bytes shown as \xNN take 16 places, so the name column grows to 16 in the second file. There
// substr(91) skips the heading of 54 characters and the comment line of 37.
TEST(Report, ColumnsStayAlignedForLongTypeNamesAndShownNames) {
  // A real holds exactly 10 bytes of data; another length would add a fault line under each such
  // variable.
  const std::string real(10, '\0');
  EXPECT_EQ(report_of("f", make_link_file({
                                              {"x", 0x00, real},
                                              {"zfw", 0x17, std::string(40, '\0')},
                                              {"pw", 0x19, std::string(50, '\0')},
                                              {"cc", 0x09, std::string(20, '\0')},
                                          })
                               .bytes),
            "f: TI-85 link file, 4 variables, checksum ok\n"
            "  comment \"Made by the vxinfo tests\"\n"
            "  x         real                 10 bytes\n"
            "  zfw       function window      40 bytes\n"
            "  pw        parametric window    50 bytes\n"
            "  cc        complex constant     20 bytes\n");
  // Bytes shown as \xNN, and names whose blanks would not show, in quotes.
  EXPECT_EQ(report_of("f", make_link_file({
                                              {"x", 0x00, real},
                                              {"\x80\x81\x82\x83", 0x00, real},
                                              {"a b", 0x00, real},
                                              {" x", 0x00, real},
                                              {"x ", 0x00, real},
                                              {"", 0x00, real},
                                              {"q\"x", 0x00, real},
                                          })
                               .bytes)
                .substr(91),
            "  x                 real            10 bytes\n"
            "  \\x80\\x81\\x82\\x83  real            10 bytes\n"
            "  \"a b\"             real            10 bytes\n"
            "  \" x\"              real            10 bytes\n"
            "  \"x \"              real            10 bytes\n"
            "  \"\"                real            10 bytes\n"
            "    offset 162: name length 0, a TI-85 name has 1 to 8 bytes\n"
            "  q\\x22x            real            10 bytes\n");
}

// The faults are built by hand, so each wording is tested without a file that has the fault, and
// the numbers need not fit one another across rows.
TEST(Report, EachFaultInWordsWithItsOffset) {
  struct Case {
    Fault fault;
    std::string text;
  };
  // After the kind come the offset, the value found and the value expected or counted. The last
  // number depends on the kind: a PartField, a section number, the offset of the other copy of a
  // length, a type byte, or for a title whether the zero byte is missing (1) or not (0). With
  // file_ends, a count of 0 gives "before" the field, and 1 of 2 gives "after 1 of the 2 bytes".
  const Case cases[] = {
      {{FaultKind::file_too_short, 40, 40, 57},
       "offset 40: file ends after 40 bytes, a TI-85 link file holds at least 57"},
      {{FaultKind::file_too_large, 65592, 65593, 65592},
       "offset 65592: file runs past 65592 bytes, the most a TI-85 link file holds"},
      {{FaultKind::signature_bytes, 8, 0x1A0A00, 0x1A0C00},
       "offset 8: signature bytes 1A 0A 00, a TI-85 file has 1A 0C 00"},
      {{FaultKind::data_section_length, 53, 93, 92},
       "offset 53: data-section length 93, file holds 92 bytes between header and checksum"},
      {{FaultKind::file_checksum, 147, 0x04CD, 0x04CE},
       "offset 147: file checksum 0x04CD, data section sums to 0x04CE"},
      {{FaultKind::cut_short, 75, 12, 300, static_cast<std::uint32_t>(PartField::data)},
       "offset 75: data section ends after 12 of the 300 bytes of the data"},
      {{FaultKind::file_ends, 60, 0, 1, static_cast<std::uint32_t>(PartField::name_length)},
       "offset 60: file ends before the name length"},
      {{FaultKind::file_ends, 156, 1, 2, static_cast<std::uint32_t>(PartField::file_checksum)},
       "offset 156: file ends after 1 of the 2 bytes of the file checksum"},
      {{FaultKind::file_ends, 80, 25, 28, static_cast<std::uint32_t>(PartField::data_section)},
       "offset 80: file ends after 25 of the 28 bytes of the data section"},
      {{FaultKind::cut_short, 71, 1, 2,
        static_cast<std::uint32_t>(PartField::section_2_length_word)},
       "offset 71: data section ends after 1 of the 2 bytes of section 2's length word"},
      {{FaultKind::file_ends, 90, 3, 40, static_cast<std::uint32_t>(PartField::section_3_data)},
       "offset 90: file ends after 3 of the 40 bytes of section 3"},
      {{FaultKind::file_ends, 62, 0, 2, static_cast<std::uint32_t>(PartField::section_3_length)},
       "offset 62: file ends before the backup header's length of section 3"},
      {{FaultKind::bytes_after_checksum, 156, 3, 0}, "offset 156: 3 bytes after the file checksum"},
      {{FaultKind::bytes_after_checksum, 156, 1, 0}, "offset 156: 1 byte after the file checksum"},
      {{FaultKind::backup_header_length, 55, 5, 9},
       "offset 55: backup header length 5, a TI-85 backup's is 9"},
      {{FaultKind::backup_section_length, 60, 5, 2, 2},
       "offset 60: the backup header's length of section 2 is 5, the section's length word and "
       "what follows it say 2"},
      {{FaultKind::backup_length_word, 71, 5, 2, 2},
       "offset 71: section 2's length word 5, the backup header's length of it is 2"},
      {{FaultKind::bytes_after_sections, 90, 2, 0},
       "offset 90: 2 bytes after the backup's third section"},
      {{FaultKind::entry_header_length, 55, 9, 8},
       "offset 55: entry-header length 9, the name length calls for 8"},
      {{FaultKind::name_against_header, 60, 5, 4},
       "offset 60: name length 5, the entry-header length calls for 4"},
      {{FaultKind::name_length, 60, 0, 8},
       "offset 60: name length 0, a TI-85 name has 1 to 8 bytes"},
      {{FaultKind::data_length, 57, 11, 10, 65},
       "offset 57: data length 11, its copy at offset 65 and the entry's end say 10"},
      {{FaultKind::data_length_copy, 65, 11, 10, 57},
       "offset 65: repeated data length 11, the data length at offset 57 is 10"},
      {{FaultKind::unknown_type, 59, 0x7E, 0}, "offset 59: type 0x7E is no TI-85 variable type"},
      {{FaultKind::type_data_length, 59, 86, 10, 0x00},
       "offset 59: type real (0x00) holds 10 bytes of data, data length 86"},
      {{FaultKind::data_too_short, 59, 1, 2, 0x0C},
       "offset 59: type string (0x0C) holds at least 2 bytes of data, data length 1"},
      {{FaultKind::length_word, 67, 9, 8, 0x0C},
       "offset 67: string length 9, the data length calls for 8"},
      {{FaultKind::length_word, 67, 9, 8, 0x12},
       "offset 67: program length 9, the data length calls for 8"},
      {{FaultKind::shell_program_type, 59, 0x12, 0x0C},
       "offset 59: type program (0x12) holds a shell program, which the shells load from a string "
       "(0x0C) only"},
      {{FaultKind::empty_object, 72, 0, 1},
       "offset 72: shell program with an empty object, not even the title's zero byte"},
      {{FaultKind::title_length, 71, 5, 2, 0},
       "offset 71: title length 5, the object's first zero byte follows 2 bytes"},
      {{FaultKind::title_length, 71, 5, 3, 1},
       "offset 71: title length 5, the object holds no zero byte to end a title"},
      {{FaultKind::check_byte, 76, 0x7D, 0x7C},
       "offset 76: check byte 0x7D, title length and object sum to 0x7C"},
  };
  for (const Case& c : cases) {
    // The text has neither indentation nor a line end; the blocks add both, as a fault stands two
    // blanks deep under a file and four under a variable.
    EXPECT_EQ(text_of([&](auto& out) { vxinfo::write_fault(out, c.fault); }), c.text);
  }
}

TEST(Report, EveryFlagByteByItsMeaningAndTheKeywordsThatGiveIt) {
  struct Case {
    std::uint8_t flag_byte;
    std::string meaning;
    std::string keywords;
  };
  // Each keyword clears one bit of 0xFD: vx 0x20, start 0x40, end 0x80. So "vx end" gives 0xFD -
  // 0x20 - 0x80 = 0x5D. Three keywords make eight combinations, and the library's 0x66 is a ninth
  // value outside this scheme.
  const Case cases[] = {
      {0xFD, "plain ZShell 4.0 program", ""},
      {0xDD, "Veltrix-enhanced program", "vx"},
      {0xBD, "ZShell 4.0 program run at start-up", "start"},
      {0x7D, "ZShell 4.0 program run at shut-down", "end"},
      {0x9D, "Veltrix-enhanced program run at start-up", "vx start"},
      {0x5D, "Veltrix-enhanced program run at shut-down", "vx end"},
      {0x3D, "ZShell 4.0 program run at start-up and shut-down", "start end"},
      {0x1D, "Veltrix-enhanced program run at start-up and shut-down", "vx start end"},
      {0x66, "library", "lib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meaning);
    EXPECT_EQ(text_of([&](auto& out) { vxinfo::write_flag_meaning(out, c.flag_byte); }), c.meaning);
    EXPECT_TRUE(keywords::is_flag_byte(c.flag_byte));
    // The order of the words counts too: the text must be "vx start end", not the same keywords in
    // another order.
    EXPECT_EQ(keywords::keywords_for(c.flag_byte), c.keywords);
    // The keywords, given to vxpack after a name, make that flag byte again.
    const std::string line = "name " + c.keywords;
    // The line is passed as a single piece, so it is split at its blanks: "name" is word 1 and the
    // keywords start at word 2. For 0xFD nothing follows the name, and the missing words must give
    // the plain program's byte.
    const char* const pieces[] = {line.c_str()};
    const runtime::Arguments arguments(pieces);
    // Three words are enough, since the longest list is "vx start end".
    EXPECT_EQ(keywords::read_flag_byte({arguments.word(2), arguments.word(3), arguments.word(4)}),
              c.flag_byte);
  }
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) {
    const bool listed = std::any_of(std::begin(cases), std::end(cases),
                                    [&](const Case& c) { return c.flag_byte == byte; });
    // Checks both directions: the nine listed bytes are accepted and the other 247 refused, so a
    // new flag byte needs a row above.
    EXPECT_EQ(keywords::is_flag_byte(static_cast<std::uint8_t>(byte)), listed) << byte;
  }
}

TEST(Report, BytesFromAFileNeverReachTheTerminalAsControls) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  // The length 8 is given because the text begins with a zero byte, which would otherwise end it
  // at once. The quote and the backslash are escaped as well, so a quote from the file cannot look
  // like the end of the quoted text, nor its backslash like the start of an escape.
  const Case cases[] = {
      {"Hello, world", "Hello, world"},
      {std::string("\0\x1B[2J\x7F\x80\xFF", 8), "\\x00\\x1B[2J\\x7F\\x80\\xFF"},
      {"say \"hi\" \\ bye", "say \\x22hi\\x22 \\x5C bye"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of([&](auto& out) { vxinfo::write_escaped(out, as_bytes(c.bytes)); }), c.shown);
  }
  // Names the user gave keep their bytes above 0x7F (UTF-8), but no control.
  EXPECT_EQ(text_of([](auto& out) { vxinfo::write_file_name(out, "caf\xC3\xA9\t\x1B.85g"); }),
            "caf\xC3\xA9\\x09\\x1B.85g");
}

TEST(OutputBuffer, WritesInFullPiecesAndStopsAfterAFailure) {
  // Stands in for the real output: it counts the calls, keeps the text and can be told at which
  // call to fail.
  class CountingSink final : public runtime::TextSink {
   public:
    bool write_out(std::string_view text) override {
      ++writes;
      text_ += text;
      // The call is counted before the comparison, so fail_at = 1 makes the very first one fail.
      // Its text is kept all the same.
      return writes < fail_at;
    }
    int writes = 0;
    // Must stay above the number of pieces the first part of the test writes, or that part would
    // fail as well.
    int fail_at = 1000;
    std::string text_;
  };
  CountingSink sink;
  {
    // The inner block ends the buffer's life before the sink is checked, so a write made at its
    // end would show in the count.
    runtime::OutputBuffer out(sink);
    for (int i = 0; i < 10000; ++i) out.write("0123456789");
    // Sends the last piece, which need not be full; its result covers the earlier writes too.
    EXPECT_TRUE(out.flush());
  }
  EXPECT_EQ(sink.text_.size(), 100000u);
  // Division rounded up: full pieces and one for the rest. With a capacity of 4096, for example,
  // it would be 24 full pieces and a 25th of 1696 bytes.
  EXPECT_EQ(sink.writes, static_cast<int>((100000 + runtime::OutputBuffer::kCapacity - 1) /
                                          runtime::OutputBuffer::kCapacity));

  CountingSink failing;
  failing.fail_at = 1;
  runtime::OutputBuffer out(failing);
  // One byte more than the buffer holds, so the sink is called, and fails, before any flush.
  out.write(std::string(runtime::OutputBuffer::kCapacity + 1, 'x'));
  out.write("more");
  EXPECT_FALSE(out.flush());
  EXPECT_TRUE(out.failed());
  // Neither "more" nor the flush may reach the sink after the failure; a second call would make
  // this 2.
  EXPECT_EQ(failing.writes, 1);

  // The second argument of write_hex is the least number of digits: 0x4CD is filled up to four,
  // while 0xABCDE keeps its five although two are asked for. The decimal is the largest 64-bit
  // value, 2^64 - 1, with 20 digits.
  EXPECT_EQ(text_of([](auto& o) {
              o.write_hex(0x4CD, 4);
              o.write(' ');
              o.write_hex(0xABCDE, 2);
              o.write(' ');
              o.write_decimal(18446744073709551615ull);
            }),
            "0x04CD 0xABCDE 18446744073709551615");
}

}  // namespace
}  // namespace vxpack::testing
