// Files no one here wrote: libtifiles' own writer makes TI-85 files of
// several variables of several types, which vxinfo must list right; every
// single-field corruption and truncation of such a file, and of a file
// vxpack wrote, must be named as a fault of that field.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "interop/libtifiles_writer.h"
#include "link_file_maker.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

using ::testing::HasSubstr;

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

std::vector<MadeVariable> as_made(const std::vector<LibraryVariable>& variables) {
  std::vector<MadeVariable> made;
  for (const auto& v : variables) made.push_back({v.name, v.type, v.data});
  return made;
}

// The block vxinfo wrote for `file` in a report of many files.
std::string block_of(const std::string& report, const std::string& file) {
  const auto start = report.find(file + ": ");
  if (start == std::string::npos) return "";
  auto end = start;
  do {
    end = report.find('\n', end + 1);
  } while (end != std::string::npos && end + 1 < report.size() && report[end + 1] == ' ');
  return report.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

TEST(VxinfoLibtifiles, ListsEveryVariableOfAFileLibtifilesWrote) {
  TempDir dir;
  const auto variables = several_variables();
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

TEST(VxinfoLibtifiles, NamesABackupAsABackup) {
  TempDir dir;
  write_backup_with_libtifiles(dir / "memory.85b");
  const RunResult result = run_vxinfo({"memory.85b"}, {.directory = dir.path()});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output,
            "memory.85b: TI-85 backup, checksum ok\n  comment \"backup\"\n"
            "  backup, memory address 0x1234: section 1 of 3 bytes, section 2 of 2 bytes, "
            "section 3 of 4 bytes\n");
}

TEST(VxinfoLibtifiles, NamesTheTypesLibtifilesNames) {
  // Of the TI-85's types libtifiles leaves the polar, parametric and
  // differential-equation windows (0x18 to 0x1A) unnamed.
  for (int type = 0; type < 256; ++type) {
    SCOPED_TRACE(type);
    const std::string theirs = libtifiles_type_name(static_cast<std::uint8_t>(type));
    const bool ours = !groupfile::type_name(static_cast<std::uint8_t>(type)).empty();
    EXPECT_EQ(ours, !theirs.empty() || (type >= 0x18 && type <= 0x1A)) << theirs;
  }
}

// Both files, each with every field corrupted and every truncation, as
// files of one directory; one vxinfo run reports on them all.
class Corruptions : public ::testing::Test {
 protected:
  void SetUp() override {
    write_link_file_with_libtifiles(dir_ / "library.85g", several_variables(), "libtifiles");
    sources_.push_back({"library", read_file(dir_ / "library.85g"),
                        make_link_file(as_made(several_variables())).fields});
    write_file(dir_ / "demo.obj", sample_object(300, "Demo"));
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
    const auto add = [&](const std::string& what, const std::string& bytes,
                         const std::string& words) {
      const std::string file = source.label + "-" + std::to_string(expected.size()) + ".85g";
      write_file(dir_ / file, bytes);
      files.push_back(file);
      expected.push_back({file, source.label + ": " + what, words});
    };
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
  EXPECT_GT(expected.size(), 60u);
}

TEST_F(Corruptions, ATruncationAtEveryOffsetIsAFault) {
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::size_t>> cuts;
  for (const Source& source : sources_) {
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
