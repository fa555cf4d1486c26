// vxpack.exe converting real files, run without a console: its console
// text then comes on standard error as plain lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "group_file_reader.h"
#include "windows_harness.h"
#include "worked_examples.h"

namespace vxpack::windows_testing {
namespace {

using vxpack::testing::read_group_file;
using vxpack::testing::worked_examples;

std::string lines(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& text : texts) all += text + "\r\n";
  return all;
}

std::string progress_lines(std::size_t size) {
  const std::string count = std::to_string(size);
  return lines({"Files opened", count + "/" + count + " bytes copied", "Writing checksum. . .", "Done."});
}

// `size` bytes: a title of `title_length` letters, its zero, then any
// bytes at all.
std::string object_of(std::size_t size, std::size_t title_length, unsigned seed) {
  std::mt19937 random(seed);
  std::string object;
  for (std::size_t i = 0; i < size; ++i) {
    object += i < title_length ? static_cast<char>('A' + random() % 26)
              : i == title_length ? '\0'
                                  : static_cast<char>(random() & 0xFF);
  }
  return object;
}

TEST(WindowsConversion, WorkedExamplesComeOutWhole) {
  for (const auto& example : worked_examples()) {
    SCOPED_TRACE(example.label);
    TempDir dir;
    write_file(dir / (example.name + ".obj"), example.object);
    std::string arguments = example.name;
    for (const std::string& keyword : example.keywords) arguments += " " + keyword;

    const RunResult result = run_vxpack(arguments, {.directory = dir.path()});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(read_file(dir / (example.name + ".85g")), example.file);
    EXPECT_EQ(result.standard_error, progress_lines(example.object.size()));
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(list_directory(dir.path()),
              (std::vector<std::string>{example.name + ".85g", example.name + ".obj"}));
  }
}

// Without a console there is no key to wait for: the whole usage screen
// comes out as plain lines, and the run ends at once.
TEST(WindowsConversion, UsageWithoutAConsoleDoesNotWait) {
  TempDir dir;
  const RunResult result = run_vxpack("", {.directory = dir.path()});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u);
  const std::string& text = result.standard_error;
  EXPECT_EQ(text.rfind(lines({"VXPACK v1.1  Packs TI-85 machine code into group files. Free software."}), 0), 0u);
  EXPECT_NE(text.find(lines({"No parameters will cause VXPACK to create a ZShell 4.0 file",
                             "Press any key to continue. . .", "Examples:", ""})),
            std::string::npos);
  const std::string last = lines({"Makes example1 Veltrix enhanced."});
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{});
}

// Sizes around the copy's 2048-byte blocks, up to the largest the format
// allows beside the name.
TEST(WindowsConversion, ObjectsOfEverySizeComeOutWhole) {
  struct SizeCase {
    std::string name;
    std::size_t size;
    std::size_t title_length;
  };
  const SizeCase cases[] = {
      {"one", 1, 0},        {"block", 2047, 5},   {"Block", 2048, 8},   {"blocks", 2049, 255},
      {"contrast", 5000, 8}, {"big", 65521 - 3, 1}, {"x", 65521 - 1, 0},
  };
  unsigned seed = 1;
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.size));
    TempDir dir;
    const std::string object = object_of(c.size, c.title_length, seed++);
    write_file(dir / (c.name + ".obj"), object);

    const RunResult result = run_vxpack(c.name + " vx", {.directory = dir.path()});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.standard_error, progress_lines(c.size));
    const std::string file = read_file(dir / (c.name + ".85g"));
    EXPECT_EQ(file.size(), 71 + c.name.size() + c.size);
    const auto reading = read_group_file(file);
    EXPECT_EQ(reading.problems, std::vector<std::string>{});
    EXPECT_EQ(reading.fields.name, c.name);
    EXPECT_EQ(reading.fields.flag_byte, 0xDD);
    EXPECT_EQ(reading.fields.title_length, c.title_length);
    EXPECT_TRUE(reading.fields.object == object) << "the object came out changed";
    EXPECT_EQ(read_file(dir / (c.name + ".obj")), object);
  }
}

// The command line as Windows hands it over: the words split at blanks and
// control bytes, quotes kept as they are.
TEST(WindowsConversion, CommandLineWordsChooseNameAndFlagByte) {
  struct WordsCase {
    std::string arguments;
    std::uint8_t flag_byte;
  };
  const WordsCase cases[] = {
      {"demo", 0xFD},
      {"demo start end", 0x3D},
      {"demo\tvx", 0xDD},
      {"   demo   lib   vx  ", 0x66},
      {"demo end \"start\" vx", 0x5D},
      {"demo x y z start", 0xFD},
  };
  for (const WordsCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    TempDir dir;
    write_file(dir / "demo.obj", std::string("Hi\0\xC9", 4));
    const RunResult result = run_vxpack(c.arguments, {.directory = dir.path()});
    EXPECT_EQ(result.exit_code, 0u);
    const auto reading = read_group_file(read_file(dir / "demo.85g"));
    EXPECT_EQ(reading.problems, std::vector<std::string>{});
    EXPECT_EQ(reading.fields.name, "demo");
    EXPECT_EQ(reading.fields.flag_byte, c.flag_byte);
  }
}

TEST(WindowsConversion, QuotesAroundTheNameAreNoQuoting) {
  // `"demo start"` is the two words `"demo` and `start"`: there is no file
  // `"demo.obj` (Windows allows no quote in a name).
  TempDir dir;
  write_file(dir / "demo.obj", std::string("Hi\0\xC9", 4));
  for (const std::string arguments : {"\"demo start\"", "\"demo\""}) {
    SCOPED_TRACE(arguments);
    const RunResult result = run_vxpack(arguments, {.directory = dir.path()});
    EXPECT_EQ(result.exit_code, 66u);
    EXPECT_EQ(result.standard_error, lines({"Error opening file"}));
    EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"demo.obj"});
  }
}

TEST(WindowsConversion, ProgramNameWithBlanksIsSkippedWhole) {
  TempDir dir;
  const std::string program_directory = dir / "vx pack 1.1";
  ASSERT_TRUE(CreateDirectoryA(program_directory.c_str(), nullptr));
  const std::string program = program_directory + "\\vx pack.exe";
  ASSERT_TRUE(CopyFileA(vxpack_exe().c_str(), program.c_str(), TRUE));
  write_file(dir / "demo.obj", std::string("Hi\0\xC9", 4));

  const RunResult result = run("\"" + program + "\" demo start", {.directory = dir.path()});
  EXPECT_EQ(result.exit_code, 0u);
  const auto reading = read_group_file(read_file(dir / "demo.85g"));
  EXPECT_EQ(reading.fields.name, "demo");
  EXPECT_EQ(reading.fields.flag_byte, 0xBD);
}

TEST(WindowsConversion, DirectoryPartStaysInTheName) {
  TempDir dir;
  ASSERT_TRUE(CreateDirectoryA((dir / "sub").c_str(), nullptr));
  write_file(dir / "sub\\Prog.obj", std::string("Hi\0\xC9", 4));
  const RunResult result = run_vxpack("sub\\Prog", {.directory = dir.path()});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(list_directory(dir / "sub"), (std::vector<std::string>{"Prog.85g", "Prog.obj"}));
  EXPECT_EQ(read_group_file(read_file(dir / "sub\\Prog.85g")).fields.name, "sub\\Prog");
}

// Every way a run can fail, with a group file already there: it stays byte
// for byte, and no new file is left beside it.
TEST(WindowsConversion, FailuresLeaveTheExistingGroupFileAlone) {
  const std::string kept = "an older group file that must survive\r\n";
  const std::string long_name(188, 'n');
  struct FailureCase {
    std::string label;
    std::string name;
    // Makes the object file (or what stands in for it) in the directory.
    std::function<void(const TempDir&)> prepare;
    DWORD exit_code;
    std::string standard_error;
    std::string standard_output;
  };
  const FailureCase cases[] = {
      {"no zero byte", "demo", [](const TempDir& d) { write_file(d / "demo.obj", "no title end"); },
       100, lines({"Files opened"}), "Runtime error 100 at 0001:0000.\r\n"},
      {"empty object", "demo", [](const TempDir& d) { write_file(d / "demo.obj", ""); },
       100, lines({"Files opened"}), "Runtime error 100 at 0001:0000.\r\n"},
      {"title over 255 bytes", "demo",
       [](const TempDir& d) { write_file(d / "demo.obj", std::string(256, 'T') + '\0'); },
       65, lines({"Files opened", "Error: title longer than 255 bytes"}), ""},
      {"object too large", "demo",
       [](const TempDir& d) { write_file(d / "demo.obj", object_of(65521 - 4 + 1, 3, 7)); },
       65, lines({"Error: object file too large"}), ""},
      {"name over 187 bytes", long_name, [](const TempDir&) {},
       65, lines({"Error: name longer than 187 bytes"}), ""},
      {"no object file", "demo", [](const TempDir&) {},
       66, lines({"Error opening file"}), ""},
      {"object is a directory", "demo",
       [](const TempDir& d) { CreateDirectoryA((d / "demo.obj").c_str(), nullptr); },
       66, lines({"Error opening file"}), ""},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    c.prepare(dir);
    // A 188-byte name is too long for a file name: nothing stands there.
    if (c.name.size() < 188) write_file(dir / (c.name + ".85g"), kept);
    const auto before = list_directory(dir.path());

    const RunResult result = run_vxpack(c.name + " start", {.directory = dir.path()});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.standard_error, c.standard_error);
    EXPECT_EQ(result.standard_output, c.standard_output);
    if (c.name.size() < 188) {
      EXPECT_EQ(read_file(dir / (c.name + ".85g")), kept);
    }
    EXPECT_EQ(list_directory(dir.path()), before);
  }
}

// The group file cannot be created: refused before anything is written,
// and what stands there stays.
TEST(WindowsConversion, GroupFileThatCannotBeWrittenIsRefused) {
  struct TargetCase {
    std::string label;
    std::function<void(const TempDir&)> prepare;
  };
  const TargetCase cases[] = {
      {"a directory", [](const TempDir& d) { CreateDirectoryA((d / "demo.85g").c_str(), nullptr); }},
      {"a read-only file",
       [](const TempDir& d) {
         write_file(d / "demo.85g", "read-only");
         SetFileAttributesA((d / "demo.85g").c_str(), FILE_ATTRIBUTE_READONLY);
       }},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir / "demo.obj", std::string("Hi\0\xC9", 4));
    c.prepare(dir);
    const auto before = list_directory(dir.path());
    const DWORD attributes = GetFileAttributesA((dir / "demo.85g").c_str());

    const RunResult result = run_vxpack("demo", {.directory = dir.path()});
    EXPECT_EQ(result.exit_code, 73u);
    EXPECT_EQ(result.standard_error, lines({"Error creating file"}));
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(list_directory(dir.path()), before);
    EXPECT_EQ(GetFileAttributesA((dir / "demo.85g").c_str()), attributes);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      EXPECT_EQ(read_file(dir / "demo.85g"), "read-only");
    }
  }
}

// A replaced group file keeps what marks it (hidden, say); the object file
// is only read, so a read-only one will do.
TEST(WindowsConversion, ReplacementKeepsTheOldFilesMarks) {
  TempDir dir;
  const std::string object("Hi\0\xC9", 4);
  write_file(dir / "demo.obj", object);
  SetFileAttributesA((dir / "demo.obj").c_str(), FILE_ATTRIBUTE_READONLY);
  write_file(dir / "demo.85g", "old");
  SetFileAttributesA((dir / "demo.85g").c_str(), FILE_ATTRIBUTE_HIDDEN);

  const RunResult result = run_vxpack("demo", {.directory = dir.path()});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(read_file(dir / "demo.85g"), worked_examples().front().file);
  EXPECT_NE(GetFileAttributesA((dir / "demo.85g").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(read_file(dir / "demo.obj"), object);
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"demo.85g", "demo.obj"}));
}

}  // namespace
}  // namespace vxpack::windows_testing
