// vxpack.exe converting real files, run without a console: its console
// text then comes on standard error as plain lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/console_text.h"
#include "support/failure_cases.h"
#include "support/group_file.h"
#include "support/intel_hex_reference.h"
#include "support/objects.h"
#include "support/run_contract.h"
#include "support/worked_examples.h"
#include "windows/windows_harness.h"

namespace vxpack::windows_testing {
namespace {

namespace fs = std::filesystem;
using testing::console_lines;
using testing::done_lines;
using testing::FailureCase;
using testing::FailureRun;
using testing::ignored_note;
using testing::library_note;
using testing::meant_keyword_note;
using testing::object_of_size;
using testing::read_group_file;
using testing::worked_examples;

// A Windows text line ends in CR LF.
constexpr std::string_view kLineEnd = "\r\n";

std::string lines(const std::vector<std::string>& texts) {
  return testing::plain_text(texts, kLineEnd);
}

const std::string& demo_object() { return worked_examples().front().object; }

// The hand-worked files, from their raw objects and from Intel HEX texts of
// them with CR LF line ends, as Windows tools write them: an Intel HEX text
// packs as the raw object of its image.
TEST(WindowsConversion, WorkedExamplesComeOutWhole) {
  for (const auto& example : worked_examples()) {
    const auto image = reinterpret_cast<const std::uint8_t*>(example.object.data());
    const std::string text = testing::encode({image, example.object.size()}, 0x9D95,
                                             {.record_length = 32, .crlf = true});
    for (const std::string& object : {example.object, text}) {
      SCOPED_TRACE(example.label + (object == text ? ", as Intel HEX" : ""));
      TempDir dir;
      write_file(dir / (example.name + ".obj"), object);
      std::string arguments = example.name;
      for (const std::string& keyword : example.keywords) arguments += " " + keyword;

      const RunResult result = run_vxpack(arguments, {.directory = dir.path().string()});
      ASSERT_FALSE(result.timed_out);
      EXPECT_EQ(result.exit_code, 0u);
      EXPECT_EQ(read_file(dir / (example.name + ".85g")), example.file);
      EXPECT_EQ(result.standard_error,
                lines(done_lines(example.object.size(), testing::title_notes_of(example.object))));
      EXPECT_EQ(result.standard_output, "");
      EXPECT_EQ(list_directory(dir.path()),
                (std::vector<std::string>{example.name + ".85g", example.name + ".obj"}));
      EXPECT_EQ(read_file(dir / (example.name + ".obj")), object);
    }
  }
}

// Without a console there is no key to wait for: the whole usage screen
// comes out as plain lines, and the run ends at once.
TEST(WindowsConversion, UsageWithoutAConsoleDoesNotWait) {
  TempDir dir;
  const RunResult result = run_vxpack("", {.directory = dir.path().string()});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(console_lines(result.standard_error, kLineEnd), testing::usage_lines());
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
      {"one", 1, 0},
      {"block", testing::kBlockSize - 1, 5},
      {"Block", testing::kBlockSize, 8},
      {"blocks", testing::kBlockSize + 1, 255},
      {"contrast", 5000, 8},
      {"big", 65521 - 3, 1},
      {"x", 65521 - 1, 0},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.size));
    TempDir dir;
    const std::string object = object_of_size(c.size, std::string(c.title_length, 'T'));
    write_file(dir / (c.name + ".obj"), object);

    const RunResult result = run_vxpack(c.name + " vx", {.directory = dir.path().string()});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.standard_error, lines(done_lines(c.size, testing::title_notes_of(object))));
    const std::string file = read_file(dir / (c.name + ".85g"));
    EXPECT_EQ(file.size(), testing::group_file_length(c.name.size(), c.size));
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
    write_file(dir / "demo.obj", demo_object());
    const RunResult result = run_vxpack(c.arguments, {.directory = dir.path().string()});
    EXPECT_EQ(result.exit_code, 0u);
    const auto reading = read_group_file(read_file(dir / "demo.85g"));
    EXPECT_EQ(reading.problems, std::vector<std::string>{});
    EXPECT_EQ(reading.fields.name, "demo");
    EXPECT_EQ(reading.fields.flag_byte, c.flag_byte);
  }
}

TEST(WindowsConversion, QuotesAroundTheNameAreNoQuoting) {
  // `"demo start"` is the two words `"demo` and `start"`: there is no file
  // `"demo.obj`, and the reason says why (Windows allows no quote in a
  // name).
  TempDir dir;
  write_file(dir / "demo.obj", demo_object());
  const std::pair<std::string, std::string> cases[] = {{"\"demo start\"", "\"demo"},
                                                       {"\"demo\"", "\"demo\""}};
  for (const auto& [arguments, base_name] : cases) {
    SCOPED_TRACE(arguments);
    const RunResult result = run_vxpack(arguments, {.directory = dir.path().string()});
    EXPECT_EQ(result.exit_code, 66u);
    EXPECT_EQ(result.standard_error,
              lines({std::string(testing::kCannotOpen), testing::open_refused(base_name, EILSEQ)}));
    EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"demo.obj"});
  }
}

TEST(WindowsConversion, ProgramNameWithBlanksIsSkippedWhole) {
  TempDir dir;
  const fs::path program_directory = dir / "vx pack 1.1";
  ASSERT_TRUE(fs::create_directory(program_directory));
  const std::string program = (program_directory / "vx pack.exe").string();
  ASSERT_TRUE(CopyFileA(vxpack_exe().c_str(), program.c_str(), TRUE));
  write_file(dir / "demo.obj", demo_object());

  const RunResult result =
      run("\"" + program + "\" demo start", {.directory = dir.path().string()});
  EXPECT_EQ(result.exit_code, 0u);
  const auto reading = read_group_file(read_file(dir / "demo.85g"));
  EXPECT_EQ(reading.fields.name, "demo");
  EXPECT_EQ(reading.fields.flag_byte, 0xBD);
}

// The files are the base name as typed with their suffixes; the variable
// takes its last component, after the last '\\' or '/' or a drive's ':'.
TEST(WindowsConversion, BaseNamesNameTheFilesAndTheLastComponentTheVariable) {
  struct NameCase {
    std::string label;
    std::string base_name;  // DIR stands for the test's directory, X: for its drive
    std::string files;      // both files' path, relative to the test's directory
    std::string variable;
    std::string run_in = ".";
  };
  const NameCase cases[] = {
      {"backslash", "sub\\Prog", "sub\\Prog", "Prog"},
      {"slash", "sub/Prog", "sub\\Prog", "Prog"},
      {"both kinds mixed", "a\\b/c\\x", "a\\b\\c\\x", "x"},
      {"dot directory", ".\\prog", "prog", "prog"},
      {"parent directory", "..\\up\\prog", "up\\prog", "prog", "work"},
      {"absolute path", "DIR\\abs\\Prog", "abs\\Prog", "Prog", "elsewhere"},
      {"drive and absolute path", "DIR\\ABCDEFGH", "ABCDEFGH", "ABCDEFGH", "elsewhere"},
      {"drive-relative name", "X:prog", "prog", "prog"},
      {"drive-relative path", "X:sub\\prog", "sub\\prog", "prog"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string directory = dir.path().string();
    std::string base_name = c.base_name;
    if (base_name.starts_with("DIR")) base_name.replace(0, 3, directory);
    if (base_name.starts_with("X:")) base_name.replace(0, 1, directory.substr(0, 1));
    fs::create_directories((dir / c.files).parent_path());
    fs::create_directories(dir / c.run_in);
    write_file(dir / (c.files + ".obj"), demo_object());

    const RunResult result =
        run_vxpack(base_name + " vx", {.directory = (dir / c.run_in).string()});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0u) << result.standard_error;
    const auto reading = read_group_file(read_file(dir / (c.files + ".85g")));
    EXPECT_EQ(reading.problems, std::vector<std::string>{});
    EXPECT_EQ(reading.fields.name, c.variable);
    EXPECT_EQ(reading.fields.flag_byte, 0xDD);
  }
}

// A base name whose last component is empty or longer than 8 bytes is
// refused before any file is looked at: an object of that name stays
// unread, and nothing is made. The line after says which name and how
// long, or, for a name given with its suffix, what to type.
TEST(WindowsConversion, BaseNamesWithoutAVariableNameAreRefused) {
  const std::pair<std::string, std::string> names[] = {
      {"sub\\", testing::no_variable_name_reason("sub\\")},
      {"sub/", testing::no_variable_name_reason("sub/")},
      {"X:", testing::no_variable_name_reason("X:")},
      {"X:\\", testing::no_variable_name_reason("X:\\")},
      {"sub\\ninebytes", testing::name_length_reason("ninebytes", 9)},
      {"X:ninebytes", testing::name_length_reason("ninebytes", 9)},
      {"sub\\ninebytes.obj", testing::name_length_reason("ninebytes.obj", 13)},
  };
  for (const auto& [name, reason] : names) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string directory = dir.path().string();
    std::string base_name = name;
    std::string shown = reason;
    if (base_name.starts_with("X:")) {
      base_name.replace(0, 1, directory.substr(0, 1));
      if (shown.starts_with("X:")) shown.replace(0, 1, directory.substr(0, 1));
    }
    ASSERT_TRUE(fs::create_directory(dir / "sub"));
    write_file(dir / "sub" / ".obj", demo_object());
    write_file(dir / "sub" / "ninebytes.obj", demo_object());
    write_file(dir / "ninebytes.obj", demo_object());
    const testing::Snapshot before = testing::snapshot(dir.path());

    const RunResult result = run_vxpack(base_name, {.directory = directory});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 65u);
    EXPECT_EQ(result.standard_error, lines({std::string(testing::kVariableNameRefused), shown}));
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(testing::snapshot(dir.path()), before);
  }
}

// A name given with its suffix, behind a directory part or a drive of
// Windows' kinds: the line says to give it without, and what to type.
TEST(WindowsConversion, ANameWithItsSuffixIsToldWhatToType) {
  const std::pair<std::string, std::string> cases[] = {
      {"sub\\hello.obj vx", testing::suffix_reason("sub\\hello.obj", "vx")},
      {"X:hello.85g", testing::suffix_reason("X:hello.85g")},
  };
  for (const auto& [typed, reason] : cases) {
    SCOPED_TRACE(typed);
    TempDir dir;
    const std::string drive = dir.path().string().substr(0, 1);
    std::string arguments = typed, shown = reason;
    if (arguments.starts_with("X:")) arguments.replace(0, 1, drive);
    for (std::size_t at = shown.find("X:"); at != std::string::npos; at = shown.find("X:", at)) {
      shown.replace(at, 1, drive);
    }
    ASSERT_TRUE(fs::create_directory(dir / "sub"));
    write_file(dir / "sub" / "hello.obj", demo_object());
    write_file(dir / "hello.obj", demo_object());
    const testing::Snapshot before = testing::snapshot(dir.path());

    const RunResult result = run_vxpack(arguments, {.directory = dir.path().string()});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 65u);
    EXPECT_EQ(result.standard_error, lines({std::string(testing::kVariableNameRefused), shown}));
    EXPECT_EQ(testing::snapshot(dir.path()), before);
  }
}

// The words that changed nothing are named after "Done.", on a line of its
// own that ends as the others do; the group file is the one without them.
TEST(WindowsConversion, WordsThatChangeNothingAreNamedAfterDone) {
  TempDir dir;
  write_file(dir / "demo.obj", demo_object());
  const RunResult result = run_vxpack("demo VX lib x y z", {.directory = dir.path().string()});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.standard_error,
            lines(done_lines(demo_object().size(),
                             {ignored_note({"x", "y", "z"}), meant_keyword_note("VX", "vx"),
                              library_note("demo")})));
  EXPECT_EQ(read_file(dir / "demo.85g"), worked_examples().front().file);
}

// --help and --version: their text on standard output, the same bytes as on
// other systems (lines end in LF, as vxinfo's), nothing on standard error,
// nothing looked for or made, status 0.
TEST(WindowsConversion, HelpAndVersionWriteTheirTextOnStandardOutput) {
  const std::pair<std::string, std::string> cases[] = {
      {"--help", "Usage: vxpack NAME [vx|lib] [start] [end]\n"},
      {"-h x", "Usage: vxpack NAME [vx|lib] [start] [end]\n"},
      {"--version", "vxpack 1.1\n"},
  };
  for (const auto& [arguments, first_line] : cases) {
    SCOPED_TRACE(arguments);
    TempDir dir;
    const RunResult result = run_vxpack(arguments, {.directory = dir.path().string()});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_TRUE(result.standard_output.starts_with(first_line)) << result.standard_output;
    EXPECT_EQ(result.standard_output.find('\r'), std::string::npos);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{});
  }
}

// Every case of the table of failures that a Windows system can arrange,
// without a group file and over an existing one: the run ends as the case
// says, and the directory stays exactly as it was.
TEST(WindowsConversion, FailuresEndTheirWayAndChangeNothing) {
  int tried = 0;
  for (const FailureRun& failure_run : testing::failure_runs()) {
    const FailureCase& failure = failure_run.failure;
    if (failure.posix_only) continue;
    SCOPED_TRACE(failure_run.label());
    TempDir dir;
    testing::arrange_failure_run(failure_run, dir.path());
    const testing::Snapshot before = testing::snapshot(dir.path());

    const RunResult result = run_vxpack(failure.base_name, {.directory = dir.path().string()});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, static_cast<DWORD>(failure.exit_status));
    EXPECT_EQ(console_lines(result.standard_error, kLineEnd), testing::expected_console(failure));
    EXPECT_EQ(result.standard_output, testing::expected_standard_output(failure));
    EXPECT_EQ(testing::snapshot(dir.path()), before);
    ++tried;
  }
  EXPECT_GT(tried, 0);
}

// A replaced group file keeps what marks it (hidden, say); the object file
// is only read, so a read-only one will do.
TEST(WindowsConversion, ReplacementKeepsTheOldFilesMarks) {
  TempDir dir;
  const std::string& object = demo_object();
  const std::string object_path = (dir / "demo.obj").string();
  const std::string group_path = (dir / "demo.85g").string();
  write_file(object_path, object);
  SetFileAttributesA(object_path.c_str(), FILE_ATTRIBUTE_READONLY);
  write_file(group_path, "old");
  SetFileAttributesA(group_path.c_str(), FILE_ATTRIBUTE_HIDDEN);

  const RunResult result = run_vxpack("demo", {.directory = dir.path().string()});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(read_file(group_path), worked_examples().front().file);
  EXPECT_NE(GetFileAttributesA(group_path.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(read_file(dir / "demo.obj"), object);
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"demo.85g", "demo.obj"}));
}

}  // namespace
}  // namespace vxpack::windows_testing
