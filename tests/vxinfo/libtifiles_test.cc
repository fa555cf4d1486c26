// Files no one here wrote: libtifiles' own writer makes TI-85 files of
// several variables of several types, which vxinfo must list right; every
// single-field corruption and truncation of such a file, and of a file
// vxpack wrote, must be named as a fault of that field.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "groupfile/file_kinds.h"
#include "interop/libtifiles_writer.h"
#include "link_file_maker.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

using ::testing::HasSubstr;

// Every type used here must be a key of the type_names map in the first test, because at() throws
// for a missing one. The data of x is built with an explicit length of 10: it begins with a zero
// byte, and without the length the string would end there and be empty. The Corruptions fixture
// writes the same seven variables, so a change here moves its fields too.
std::vector<LibraryVariable> several_variables() {
  return {
      {"x", 0x00, std::string("\x00\xFC\x00\x31\x41\x59\x26\x53\x58\x97", 10)},
      {"z", 0x01, std::string(20, '\x22')},
      {"L1", 0x04, std::string("\x02\x00", 2) + std::string(20, '\x11')},
      {"Str1", 0x0C, length_word_data("HELLO WORLD")},
      {"prgm", 0x12, length_word_data("\x01\x02\x03")},
      {"hello", 0x0C, shell_program_data(sample_object(300, "Hello"), 0xDD)},
      {"pic", 0x11, std::string(1008, '\x55')},
  };
}

// Keeps name, type, data and order as they are, since the bytes of the two makers are compared and
// field offsets are taken from one and applied to the other.
std::vector<MadeVariable> as_made(const std::vector<LibraryVariable>& variables) {
  std::vector<MadeVariable> made;
  for (const auto& v : variables) made.push_back({v.name, v.type, v.data});
  return made;
}

// The block vxinfo wrote for `file` in a report of many files.
std::string block_of(const std::string& report, const std::string& file) {
  // The search is not tied to the start of a line, so no file name in a run may end with another
  // file's whole name. A file the report does not mention gives an empty block, which then fails
  // the callers' matches on its heading.
  const auto start = report.find(file + ": ");
  if (start == std::string::npos) return "";
  auto end = start;
  // A block is its heading and the lines after it that begin with a space. In "a.85g: x\n
  // y\nb.85g: z\n" the newline at 8 is followed by a space, so the search goes on; the one at 12
  // is followed by 'b', and the block is the first 13 characters, its last newline included.
  do {
    end = report.find('\n', end + 1);
  } while (end != std::string::npos && end + 1 < report.size() && report[end + 1] == ' ');
  return report.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

// Only lengthens: a text already wider than the column is returned whole, not cut.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

TEST(VxinfoLibtifiles, ListsEveryVariableOfAFileLibtifilesWrote) {
  TempDir dir;
  const auto variables = several_variables();
  // The comment field ends before offset 53, where the length of the data section stands.
  // Comparing from there leaves out the one field in which the two writers may differ, and still
  // covers the length, each variable and the checksum.
  write_link_file_with_libtifiles(dir / "several.85g", variables, "written by libtifiles");
  // Byte for byte what the tests' own maker makes, but for the comment: the
  // corruptions below can go by the maker's fields.
  EXPECT_EQ(read_file(dir / "several.85g").substr(53),
            make_link_file(as_made(variables)).bytes.substr(53));

  const RunResult result = run_vxinfo({"several.85g"}, {.directory = dir.path()});
  EXPECT_EQ(result.exit_status, 0) << result.standard_output;
  EXPECT_THAT(result.standard_output,
              ::testing::StartsWith("several.85g: TI-85 link file, 7 variables, checksum ok\n"
                                    "  comment \"written by libtifiles\"\n"));
  const std::map<std::uint8_t, std::string> type_names = {{0x00, "real"},    {0x01, "complex"},
                                                          {0x04, "list"},    {0x0C, "string"},
                                                          {0x12, "program"}, {0x11, "picture"}};
  // Rebuilds the start of each line: name in 8 columns, type in 12, size set right in 5. For x,
  // with 10 bytes of data, the size column is three spaces and "10". A size must have at most five
  // digits, because 5 - size.size() is unsigned and would wrap.
  for (const auto& v : variables) {
    SCOPED_TRACE(v.name);
    const std::string size = std::to_string(v.data.size());
    EXPECT_THAT(result.standard_output,
                HasSubstr("\n  " + padded(v.name, 8) + "  " + padded(type_names.at(v.type), 12) +
                          " " + std::string(5 - size.size(), ' ') + size + " bytes"));
  }
  EXPECT_THAT(result.standard_output, HasSubstr("text \"HELLO WORLD\""));
  EXPECT_THAT(
      result.standard_output,
      HasSubstr(
          "Veltrix-enhanced program, title \"Hello\" (5 bytes), object 300 bytes, check byte ok"));
}

// The report's line of a backup of these sections.
std::string backup_line(const LibraryBackup& backup) {
  // Seven characters are needed for an address of four hex digits: "0x", the digits and the
  // terminating zero.
  char address[8];
  std::snprintf(address, sizeof address, "0x%04X", backup.memory_address);
  std::string line = std::string("  backup, memory address ") + address;
  // For {"abc", "de", ""} at 0x8B00 the line reads "backup, memory address 0x8B00: section 1 of 3
  // bytes, section 2 of 2 bytes, section 3 of 0 bytes". Only a size of exactly 1 takes the
  // singular; zero is plural.
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t size = backup.sections[i].size();
    line += (i == 0 ? ": section " : ", section ") + std::to_string(i + 1) + " of " +
            std::to_string(size) + (size == 1 ? " byte" : " bytes");
  }
  return line + "\n";
}

TEST(VxinfoLibtifiles, ReadsTheBackupsLibtifilesWrites) {
  // The cases cover empty sections, one-byte sections for the singular in the report, a long
  // section, and the addresses 0 and 0xFFFF. A section of one zero byte is built by count, since
  // the literal "\0" would convert to an empty string.
  const LibraryBackup backups[] = {
      {},
      // libtifiles leaves out the length word of an empty third section.
      {{"abc", "de", ""}, 0x8B00},
      {{std::string(300, '\x11'), std::string(20000, '\x5A'), std::string(1, '\0')}, 0xFFFF},
      {{"x", std::string(1, '\0'), "yz"}, 0},
  };
  TempDir dir;
  for (const LibraryBackup& backup : backups) {
    SCOPED_TRACE(backup_line(backup));
    // Each round overwrites the same file, so that the directory listing at the end of the round
    // can demand exactly one name.
    write_backup_with_libtifiles(dir / "memory.85b", backup);
    const auto theirs = read_backup_with_libtifiles(dir / "memory.85b");
    ASSERT_TRUE(theirs) << "libtifiles reads back what it wrote";
    const RunResult result = run_vxinfo({"memory.85b"}, {.directory = dir.path()});
    EXPECT_EQ(result.exit_status, 0);
    // The whole output is compared, not a part of it, so an extra line or a fault count in the
    // heading fails the test.
    EXPECT_EQ(
        result.standard_output,
        "memory.85b: TI-85 backup, checksum ok\n  comment \"backup\"\n" + backup_line(backup));
    // Extracting writes nothing, and says why.
    const RunResult extracted = run_vxinfo({"-x", "memory.85b"}, {.directory = dir.path()});
    EXPECT_EQ(extracted.exit_status, 0);
    EXPECT_EQ(extracted.standard_error,
              "vxinfo: memory.85b: nothing extracted: a backup holds no shell program to "
              "extract\n");
    EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"memory.85b"});
  }
}

TEST(VxinfoLibtifiles, EveryDamageOfABackupLibtifilesWroteIsNamed) {
  TempDir dir;
  const LibraryBackup backup{{"system", std::string(40, '\x5A') + "vars", "VAT!"}, 0x8B00};
  write_backup_with_libtifiles(dir / "memory.85b", backup);
  const std::string sound = read_file(dir / "memory.85b");
  // Laid out as the tests' maker lays out a backup: its fields go by the
  // maker's.
  const MadeFile made =
      make_backup({{backup.sections[0], backup.sections[1], backup.sections[2]}, 0x8B00});
  // Fatal, because the offsets used below to corrupt the libtifiles file come from the maker's
  // file. If the layouts differed, the wrong bytes would be changed.
  ASSERT_EQ(sound.substr(53), made.bytes.substr(53));

  struct Damage {
    std::string file;
    std::string words;
  };
  std::vector<Damage> damages;
  std::vector<std::string> files;
  std::size_t refused_by_libtifiles = 0;
  // The number in the file name is the count of damages so far, taken before the new one is
  // pushed, so names are unique. Each file is also given to libtifiles here, to count how many of
  // the damages it refuses.
  const auto add = [&](const std::string& bytes, const std::string& words) {
    const std::string file = "damaged-" + std::to_string(damages.size()) + ".85b";
    write_file(dir / file, bytes);
    files.push_back(file);
    damages.push_back({file, words});
    if (!read_backup_with_libtifiles(dir / file)) ++refused_by_libtifiles;
  };
  // Adding 1 changes a byte whatever its value, 0xFF becoming 0x00. For fields beyond offset 55
  // the checksum is made right again, so that vxinfo must find the damage itself and not just a
  // wrong sum. The checksum field, in the last two bytes, is left as damaged: mending it would
  // undo the damage.
  for (const Field& field : made.fields) {
    for (std::size_t byte = 0; byte < field.width; ++byte) {
      std::string bytes = sound;
      bytes[field.offset + byte] = static_cast<char>(bytes[field.offset + byte] + 1);
      if (field.offset > 55 && field.offset + 2 < bytes.size()) fix_checksum(bytes);
      add(bytes, "offset ");
    }
  }
  // The offset reported for a truncation is the length of what is left: a file cut to 57 bytes
  // must give "offset 57: file ends ". The loop stops before the full size, which would be the
  // sound file.
  for (std::size_t length = 57; length < sound.size(); ++length) {
    add(sound.substr(0, length), "offset " + std::to_string(length) + ": file ends ");
  }
  // Two bytes are put between the third section and the checksum, and both the checksum and the
  // length at offset 53 are made to agree with them, so only the surplus is left to report. It
  // begins where the checksum stood in the sound file, at its size less 2. Raising just the low
  // byte of the length works while that byte is below 254, as in this small backup.
  std::string longer = sound;
  longer.insert(longer.size() - 2, "\x01\x02");
  fix_checksum(longer);
  longer[53] = static_cast<char>(longer[53] + 2);
  add(longer, "offset " + std::to_string(sound.size() - 2) + ": 2 bytes after the backup's third");

  const RunResult result = run_vxinfo(files, {.directory = dir.path()});
  EXPECT_EQ(result.exit_status, 1);
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.file);
    const std::string block = block_of(result.standard_output, damage.file);
    EXPECT_THAT(block.substr(0, block.find('\n')), ::testing::MatchesRegex(".*, [0-9]+ faults?"));
    EXPECT_THAT(block, HasSubstr(damage.words));
  }
  // libtifiles takes some of them for sound; vxinfo names a fault in each.
  EXPECT_LT(refused_by_libtifiles, damages.size());
}

// Data of a fitting size for each TI-85 type.
std::string data_for_type(std::uint8_t type, std::size_t seed) {
  // The seed varies size and content. With seed 40, type 0x0C gets a length word and 40 % 30 = 10
  // letters, while a type of the default case gets 12 + 40 % 7 = 17 bytes. Seed 0 gives the
  // length-word types an empty text.
  switch (type) {
    case 0x00:
    case 0x08:
      return std::string("\x00\xFC\x00\x31\x41\x59\x26\x53\x58\x97", 10);
    case 0x01:
    case 0x09:
      return std::string(20, static_cast<char>(seed));
    case 0x0A:
    case 0x0C:
    case 0x12:
      return length_word_data(std::string(seed % 30, 'A'));
    default:
      return std::string(12 + seed % 7, static_cast<char>(seed));
  }
}

TEST(VxinfoLibtifiles, ListsEveryTypeOfManyVariablesInAlignedColumns) {
  std::vector<std::uint8_t> types;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int type = 0; type < 256; ++type) {
    if (type != 0x1D && !groupfile::type_name(static_cast<std::uint8_t>(type)).empty()) {
      types.push_back(static_cast<std::uint8_t>(type));
    }
  }
  ASSERT_EQ(types.size(), 25u);
  std::vector<LibraryVariable> variables;
  // 114 variables over 25 types use each type four times and the first 14 a fifth time. The index
  // is also the seed, so one type comes with different data each time.
  for (std::size_t i = 0; i < 114; ++i) {
    const std::uint8_t type = types[i % types.size()];
    variables.push_back({"v" + std::to_string(i), type, data_for_type(type, i)});
  }
  TempDir dir;
  write_link_file_with_libtifiles(dir / "many.85g", variables, "114 variables");
  ASSERT_EQ(read_variables_with_libtifiles(dir / "many.85g")->size(), variables.size());

  const RunResult result = run_vxinfo({"many.85g"}, {.directory = dir.path()});
  EXPECT_EQ(result.exit_status, 0) << result.standard_output;
  const std::string& report = result.standard_output;
  EXPECT_THAT(report,
              ::testing::StartsWith("many.85g: TI-85 link file, 114 variables, checksum ok\n"));
  // Every variable's line, its type named, its size where all the others
  // have theirs.
  std::size_t at = report.find("\n  v0 ");
  ASSERT_NE(at, std::string::npos) << report;
  // The column is measured on the first line, and the others must match it. It counts from the
  // newline at `at`, whereas `line` below starts one character later, hence the size_column - 1.
  // Were it 31, " byte" would stand at 30 in `line` and a size of "10" at 28.
  const std::size_t size_column = report.find(" byte", at + 1) - at;
  for (std::size_t i = 0; i < variables.size(); ++i) {
    SCOPED_TRACE(variables[i].name);
    // The space after the name keeps v1 from matching the line of v11. A mismatch is fatal, since
    // the rest of the loop reads on from this position.
    ASSERT_EQ(
        report.compare(at, 3 + variables[i].name.size() + 1, "\n  " + variables[i].name + " "), 0)
        << report.substr(at, 80);
    const std::size_t end = report.find('\n', at + 1);
    const std::string line = report.substr(at + 1, end - at - 1);
    EXPECT_THAT(line, HasSubstr(std::string(groupfile::type_name(variables[i].type))));
    const std::string size = std::to_string(variables[i].data.size());
    EXPECT_EQ(line.compare(size_column - 1 - size.size(), size.size() + 5, size + " byte"), 0)
        << line;
    // The next variable must start at this very newline, so the lines have to follow each other in
    // file order with nothing between them.
    at = end;
  }
}

TEST(VxinfoLibtifiles, BytesAfterTheChecksumOfAFileLibtifilesWrote) {
  TempDir dir;
  const std::string object = sample_object(300, "Hello");
  const std::vector<LibraryVariable> variables = {
      {"x", 0x00, data_for_type(0x00, 0)},
      {"hello", 0x0C, shell_program_data(object, 0xDD)},
  };
  write_link_file_with_libtifiles(dir / "written.85g", variables, "padded");
  const std::string written = read_file(dir / "written.85g");
  std::string padded = written;
  // Rounds up to a multiple of 128: 300 bytes would become 427 / 128 * 128 = 384. A size that is
  // already a multiple would get no padding at all, so the variables must not add up to one.
  padded.resize((written.size() + 127) / 128 * 128, '\x1A');
  write_file(dir / "padded.85g", padded);
  // The text added is 23 characters long, the number the fault line below must give.
  write_file(dir / "saved.85g", written + "Saved by a link program");
  // libtifiles reads the padded file's variables as they are.
  const auto theirs = read_variables_with_libtifiles(dir / "padded.85g");
  ASSERT_TRUE(theirs);
  ASSERT_EQ(theirs->size(), 2u);
  EXPECT_EQ((*theirs)[1].data, variables[1].data);

  const RunResult result = run_vxinfo({"padded.85g", "saved.85g"}, {.directory = dir.path()});
  EXPECT_EQ(result.exit_status, 1);
  const std::string padded_block = block_of(result.standard_output, "padded.85g");
  EXPECT_THAT(padded_block,
              ::testing::StartsWith("padded.85g: TI-85 link file, 2 variables, checksum ok\n"));
  EXPECT_THAT(padded_block, ::testing::EndsWith("  padded with " +
                                                std::to_string(padded.size() - written.size()) +
                                                " bytes of 0x1A after the file checksum, to " +
                                                std::to_string(padded.size()) + " bytes\n"));
  const std::string saved_block = block_of(result.standard_output, "saved.85g");
  EXPECT_THAT(saved_block, ::testing::StartsWith(
                               "saved.85g: TI-85 link file, 2 variables, checksum ok, 1 fault\n"));
  EXPECT_THAT(saved_block,
              ::testing::EndsWith("check byte ok\n  offset " + std::to_string(written.size()) +
                                  ": 23 bytes after the file checksum\n"));

  // The padded file's program comes out as from a sound file; the other's
  // with --force.
  std::filesystem::create_directory(dir / "out");
  const RunResult from_padded =
      run_vxinfo({"-x", "-C", "out", "padded.85g"}, {.directory = dir.path()});
  EXPECT_EQ(from_padded.exit_status, 0) << from_padded.standard_error;
  EXPECT_EQ(read_file(dir / "out" / "hello.obj"), object);
  // Removed so that the empty listing after the unforced run proves that run wrote nothing, and so
  // that the object read at the end can only come from the forced one.
  std::filesystem::remove(dir / "out" / "hello.obj");
  const RunResult unforced =
      run_vxinfo({"-x", "-C", "out", "saved.85g"}, {.directory = dir.path()});
  EXPECT_EQ(unforced.exit_status, 1);
  EXPECT_EQ(unforced.standard_error,
            "vxinfo: saved.85g: variable \"hello\" not extracted: the file has bytes after its "
            "checksum (--force extracts it all the same)\n");
  EXPECT_TRUE(list_directory(dir / "out").empty());
  const RunResult forced = run_vxinfo({"-xf", "-C", "out", "saved.85g"}, {.directory = dir.path()});
  // --force gets the object out but does not make the file sound: the exit status stays 1.
  EXPECT_EQ(forced.exit_status, 1);
  EXPECT_EQ(read_file(dir / "out" / "hello.obj"), object);
}

TEST(VxinfoLibtifiles, ALargeFileLibtifilesWroteIsReadWhateverItsPadding) {
  // Two variables whose file is larger than any padding leaves room for
  // under the largest link file's 65592 bytes.
  TempDir dir;
  const std::vector<LibraryVariable> variables = {
      {"one", 0x0C, shell_program_data(sample_object(32000, "One"), 0xFD)},
      {"two", 0x0C, shell_program_data(sample_object(33490, "Two"), 0x66)},
  };
  write_link_file_with_libtifiles(dir / "large.85g", variables, "large");
  const std::string written = read_file(dir / "large.85g");
  // From 65537 up to the limit of 65592, the next multiple of 128 is 65664 and the next of 1024 is
  // 66560, both past the limit. This assertion keeps the padded cases beyond it if the object
  // sizes are changed.
  ASSERT_GT(written.size(), 65536u);
  struct Case {
    std::string label;
    std::string bytes;
  };
  const auto padded_to = [&](std::size_t size, char fill) {
    std::string bytes = written;
    bytes.resize(size, fill);
    return bytes;
  };
  const Case cases[] = {
      {"0x1A to 128", padded_to((written.size() + 127) / 128 * 128, '\x1A')},
      {"zeros to 1024", padded_to((written.size() + 1023) / 1024 * 1024, '\0')},
      {"0x1A to 1024 and a block more",
       padded_to((written.size() + 1023) / 1024 * 1024 + 1024, '\x1A')},
      {"a lone 0x1A", written + '\x1A'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(dir / "padded.85g", c.bytes);
    const auto theirs = read_variables_with_libtifiles(dir / "padded.85g");
    ASSERT_TRUE(theirs);
    ASSERT_EQ(theirs->size(), 2u);
    const RunResult result = run_vxinfo({"padded.85g"}, {.directory = dir.path()});
    EXPECT_EQ(result.exit_status, 0) << result.standard_output;
    // The newline right after "checksum ok" matters: a fault count would stand in its place, so
    // this also checks that padding is not counted as a fault.
    EXPECT_THAT(result.standard_output,
                ::testing::StartsWith("padded.85g: TI-85 link file, 2 variables, checksum ok\n"));
    EXPECT_THAT(result.standard_output,
                ::testing::HasSubstr("after the file checksum, to " +
                                     std::to_string(c.bytes.size()) + " bytes"));
  }
}

TEST(VxinfoLibtifiles, NamesTheFlashDevicesLibtifilesNames) {
  // The byte at offset 48 of a flash file says which calculator it is for.
  for (const LibraryFlashDevice& device : flash_devices_of_libtifiles()) {
    // A substring is enough, so the description may say more than the calculator's name.
    SCOPED_TRACE(device.calculator);
    EXPECT_THAT(std::string(groupfile::describe_flash_device(device.byte)),
                ::testing::HasSubstr(device.calculator));
  }
  EXPECT_EQ(groupfile::describe_flash_device(0x00), "");
}

TEST(VxinfoLibtifiles, NamesTheTypesLibtifilesNames) {
  // Of the TI-85's types libtifiles leaves the polar, parametric and
  // differential-equation windows (0x18 to 0x1A) unnamed.
  for (int type = 0; type < 256; ++type) {
    SCOPED_TRACE(type);
    const std::string theirs = libtifiles_type_name(static_cast<std::uint8_t>(type));
    const bool ours = !groupfile::type_name(static_cast<std::uint8_t>(type)).empty();
    // Comparing the two truth values checks both directions: a type only libtifiles names fails,
    // and so does one only type_name() names, outside the three windows.
    EXPECT_EQ(ours, !theirs.empty() || (type >= 0x18 && type <= 0x1A)) << theirs;
  }
}

// Both files, each with every field corrupted and every truncation, as
// files of one directory; one vxinfo run reports on them all.
class Corruptions : public ::testing::Test {
 protected:
  void SetUp() override {
    write_link_file_with_libtifiles(dir_ / "library.85g", several_variables(), "libtifiles");
    // The bytes come from libtifiles but the fields from the tests' maker. That holds because both
    // lay out these variables alike from offset 53 on, which the first test checks.
    sources_.push_back({"library", read_file(dir_ / "library.85g"),
                        make_link_file(as_made(several_variables())).fields});
    write_file(dir_ / "demo.obj", sample_object(300, "Demo"));
    // An assertion that fails in SetUp keeps the test body from running, so no test goes on
    // without the file vxpack should write.
    ASSERT_EQ(run_vxpack({"demo", "vx", "end"}, {.directory = dir_.path()}).exit_status, 0);
    sources_.push_back(
        {"vxpack", read_file(dir_ / "demo.85g"),
         make_link_file({{"demo", 0x0C, shell_program_data(sample_object(300, "Demo"), 0x5D)}})
             .fields});
  }

  struct Source {
    std::string label;
    std::string bytes;
    std::vector<Field> fields;
  };
  TempDir dir_;
  std::vector<Source> sources_;
};

TEST_F(Corruptions, EverySingleFieldCorruptionIsNamed) {
  struct Expected {
    std::string file;
    std::string what;
    std::string words;
  };
  std::vector<Expected> expected;
  std::vector<std::string> files;
  for (const Source& source : sources_) {
    // The number runs on across both sources and is taken before the push, so it also tells which
    // entry of `expected` a file belongs to.
    const auto add = [&](const std::string& what, const std::string& bytes,
                         const std::string& words) {
      const std::string file = source.label + "-" + std::to_string(expected.size()) + ".85g";
      write_file(dir_ / file, bytes);
      files.push_back(file);
      expected.push_back({file, source.label + ": " + what, words});
    };
    // The checksum is not mended here, so a damaged file may have further faults, and only the
    // presence of the field's own line is checked. The offset expected is where the field starts,
    // whichever of its bytes was changed: both bytes of a two-byte field at 53 must give "offset
    // 53: ".
    for (const Field& field : source.fields) {
      for (std::size_t byte = 0; byte < field.width; ++byte) {
        std::string bytes = source.bytes;
        bytes[field.offset + byte] = static_cast<char>(bytes[field.offset + byte] + 1);
        add(field.label + " byte " + std::to_string(byte), bytes,
            "offset " + std::to_string(field.offset) + ": " + field.words);
      }
      // The type of each variable: it stands before its name length.
      if (field.label.ends_with(" name length")) {
        std::string bytes = source.bytes;
        bytes[field.offset - 1] = 0x1E;
        add(field.label + "'s type made unknown", bytes,
            "offset " + std::to_string(field.offset - 1) + ": type");
      }
    }
  }
  const RunResult result = run_vxinfo(files, {.directory = dir_.path()});
  EXPECT_EQ(result.exit_status, 1);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.what);
    const std::string block = block_of(result.standard_output, e.file);
    EXPECT_THAT(block, HasSubstr(e.words));
    // The heading counts it: the file is not sound.
    EXPECT_THAT(block.substr(0, block.find('\n')), ::testing::MatchesRegex(".*, [0-9]+ faults?"));
  }
  // Guards against passing on nothing: with empty field lists the loops above would check no file.
  EXPECT_GT(expected.size(), 60u);
}

TEST_F(Corruptions, ATruncationAtEveryOffsetIsAFault) {
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::size_t>> cuts;
  for (const Source& source : sources_) {
    // Starts at 0, an empty file, and ends one byte short of the whole.
    for (std::size_t length = 0; length < source.bytes.size(); ++length) {
      const std::string file = source.label + "-cut-" + std::to_string(length) + ".85g";
      write_file(dir_ / file, source.bytes.substr(0, length));
      files.push_back(file);
      cuts.push_back({file, length});
    }
  }
  const RunResult result = run_vxinfo(files, {.directory = dir_.path()});
  EXPECT_EQ(result.exit_status, 1);
  for (const auto& [file, length] : cuts) {
    SCOPED_TRACE(file);
    const std::string block = block_of(result.standard_output, file);
    // Below 8 bytes the signature is incomplete, so the block must be this one line and no more.
    // From 8 to 56 bytes the file is recognized but ends before or just inside its data; from 57
    // on the heading itself must tell of the missing checksum.
    if (length < 8) {
      EXPECT_EQ(block, file + ": not a TI-85 link file\n");
    } else if (length < 57) {
      EXPECT_THAT(block, HasSubstr("offset " + std::to_string(length) + ": file ends after"));
    } else {
      // Cut off: the heading says so, and one line says where the file
      // ends.
      EXPECT_THAT(block.substr(0, block.find('\n')), HasSubstr(", checksum cut off, 1 fault"));
      EXPECT_THAT(block, HasSubstr("offset " + std::to_string(length) + ": file ends "));
    }
  }
}

}  // namespace
}  // namespace vxpack::testing
