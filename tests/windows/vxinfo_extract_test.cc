// vxinfo.exe --extract on Windows: names Windows takes for devices or
// allows in no file, the directory given in Windows' ways, an existing
// file kept or replaced whole, no new file left behind by a failure or by
// Ctrl-C, and the command under an object run through cmd /c.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/console_text.h"
#include "support/group_file.h"
#include "vxinfo/link_file_maker.h"
#include "windows/windows_harness.h"

namespace vxpack::windows_testing {
namespace {

namespace fs = std::filesystem;
using testing::MadeVariable;
using testing::make_link_file;
using testing::sample_object;
using testing::shell_program_data;

// A link file of one shell program for each of `names`, all of `object`.
std::string programs_file(const std::vector<std::string>& names, const std::string& object) {
  std::vector<MadeVariable> variables;
  for (const std::string& name : names) {
    variables.push_back({name, 0x0C, shell_program_data(object, 0xFD)});
  }
  return make_link_file(variables).bytes;
}

// Whether text of `object`'s reached the console window.
bool console_shows(const TestConsole& console, const std::string& text) {
  for (const std::string& row : console.rows()) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

// The command under an extracted object, run by cmd.exe with the real
// vxpack.exe on PATH: it packs the group file the object came from, and
// nothing else is made. vxpack.exe takes its words as the command line
// gives them, quotes and all, so only a name that both cmd.exe and
// PowerShell pass on unquoted and unchanged can be given; for any other the
// line says so instead.
TEST(WindowsVxinfoExtract, ThePrintedCommandRunByCmdPacksTheSameFileAgain) {
  const BuildProgramsOnPath programs;
  std::vector<std::string> names;
  for (int byte = 0x20; byte < 0x7F; ++byte) names.emplace_back(1, static_cast<char>(byte));
  for (const char* name : {"Prog1", "a.b_c-d+", "-x", "a,b", "%PATH%", "!x!", "a&b", "a|b", "^x",
                           "(x)", "$x", "`x", "@x", "#x", "a;b", "a b", "{x}", "'x'"}) {
    names.emplace_back(name);
  }
  const std::uint8_t flag_bytes[] = {0xFD, 0xDD, 0xBD, 0x7D, 0x9D, 0x5D, 0x3D, 0x1D, 0x66};
  const std::string object = sample_object(30, "Paste");
  const std::string marker = "packed again by: ";
  int commands = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    SCOPED_TRACE("name \"" + name + "\"");
    const std::uint8_t flag_byte = flag_bytes[i % std::size(flag_bytes)];
    const std::string group_file = testing::expected_group_file(name, object, flag_byte);
    TempDir dir;
    write_file(dir / "in.85g", group_file);
    fs::create_directory(dir / "out");
    const RunResult extracted =
        run_vxinfo({"-x", "-C", "out", "in.85g"}, {.directory = dir.path().string()});
    ASSERT_FALSE(extracted.timed_out);
    const std::size_t line_start = extracted.standard_output.find("    wrote ");
    // Names that are no file name here are refused, or cannot be written.
    if (line_start == std::string::npos) {
      EXPECT_NE(extracted.exit_code, 0u);
      continue;
    }
    const std::string line = extracted.standard_output.substr(
        line_start, extracted.standard_output.find('\n', line_start) - line_start);
    const bool bare = std::all_of(name.begin(), name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' ||
             c == '+';
    });
    const std::size_t command_at = line.find(marker);
    if (!bare) {
      EXPECT_EQ(command_at, std::string::npos) << line;
      EXPECT_NE(line.find("packed again under a name a command can give vxpack by: vxpack NAME"),
                std::string::npos)
          << line;
      continue;
    }
    ASSERT_NE(command_at, std::string::npos) << line;
    const std::string command = line.substr(command_at + marker.size());
    ++commands;
    const RunResult packed = run("cmd /c " + command, {.directory = (dir / "out").string()});
    ASSERT_FALSE(packed.timed_out);
    EXPECT_EQ(packed.exit_code, 0u) << command << packed.standard_error;
    EXPECT_EQ(read_file(dir / "out" / (name + ".85g")), group_file) << command;
    std::vector<std::string> expected = {name + ".85g", name + ".obj"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list_directory(dir / "out"), expected);
  }
  // The letters, the digits and . _ - + alone, with the names of the table
  // made of them.
  EXPECT_EQ(commands, 26 + 26 + 10 + 3 + 3);
}

// The names that Windows opens as devices: nothing may be written to them.
// The run shares the test's console, so that an object written to CON
// would show on it.
TEST(WindowsVxinfoExtract, DeviceNamesAreNeverOpened) {
  ASSERT_TRUE(TestConsole::available())
      << "this test needs a console: run it through with-console (scripts/test-windows)";
  TestConsole console;
  console.reset(80, 25, FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE, ' ');
  const std::vector<std::string> devices = {
      "CON",  "con",  "Con.x", "CON ", "NUL",     "nul.txt", "PRN",    "aux.a.b",
      "COM1", "com9", "COM0",  "LPT1", "Lpt9.85", "LPT0",    "CONIN$", "conout$",
  };
  TempDir dir;
  const std::string object = sample_object(200, "DEVICE-TEXT");
  write_file(dir / "devices.85g", programs_file(devices, object));
  fs::create_directory(dir / "out");
  const testing::Snapshot before = testing::snapshot(dir.path());

  for (const char* force : {"-x", "-xf"}) {
    SCOPED_TRACE(force);
    const RunResult result =
        run_vxinfo({force, "-C", "out", "devices.85g"},
                   {.directory = dir.path().string(), .console = ConsoleUse::shared});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1u);
    for (const std::string& name : devices) {
      EXPECT_NE(result.standard_error.find("variable \"" + name +
                                           "\" not extracted: its name cannot be a file name, "
                                           "it names a device on Windows\n"),
                std::string::npos)
          << name;
    }
    EXPECT_EQ(testing::snapshot(dir.path()), before);
    EXPECT_FALSE(console_shows(console, "DEVICE-TEXT"));
  }
}

// Bytes that Windows allows in no file name: the write fails with a reason,
// leaves nothing, and the next program is extracted all the same.
TEST(WindowsVxinfoExtract, NamesWindowsAllowsInNoFileCannotBeWritten) {
  TempDir dir;
  const std::string object = sample_object(30, "Odd");
  const std::vector<std::string> names = {"a?b", "a*b", "a<b", "a>b", "a|b", "a\"b", "fine"};
  write_file(dir / "odd.85g", programs_file(names, object));
  const RunResult result = run_vxinfo({"-x", "odd.85g"}, {.directory = dir.path().string()});
  EXPECT_EQ(result.exit_code, 73u);
  // The name in the path is bytes from the file: the quote shows as \x22.
  for (const char* shown : {"a?b", "a*b", "a<b", "a>b", "a|b", "a\\x22b"}) {
    EXPECT_NE(result.standard_error.find(
                  testing::vxinfo_cannot_write(std::string(shown) + ".obj", EILSEQ) + "\n"),
              std::string::npos)
        << shown << ": " << result.standard_error;
  }
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"fine.obj", "odd.85g"}));
  EXPECT_EQ(read_file(dir / "fine.obj"), object);
}

// The directory as Windows users write it: with backslashes, a drive's
// letter, a trailing backslash, or a drive alone for its current
// directory.
TEST(WindowsVxinfoExtract, TheDirectoryMayBeGivenInWindowsWays) {
  TempDir dir;
  const std::string object = sample_object(50, "Here");
  write_file(dir / "prog.85g", programs_file({"prog"}, object));
  fs::create_directories(dir / "a" / "b");
  const std::string absolute = (dir / "a").string();
  const std::string drive = absolute.substr(0, 2);
  ASSERT_EQ(drive[1], ':') << absolute;
  struct Case {
    std::string directory;
    std::string written;  // relative to the test's directory
    std::string shown;
  };
  const Case cases[] = {
      {"a\\b", "a\\b\\prog.obj", "a\\b/prog.obj"},
      {"a\\", "a\\prog.obj", "a\\prog.obj"},
      {absolute, "a\\prog.obj", absolute + "/prog.obj"},
      {drive, "prog.obj", drive + "prog.obj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    const RunResult result =
        run_vxinfo({"-x", "-C", c.directory, "prog.85g"}, {.directory = dir.path().string()});
    EXPECT_EQ(result.exit_code, 0u) << result.standard_error;
    EXPECT_NE(
        result.standard_output.find("    wrote " + c.shown + ", packed again by: vxpack prog\n"),
        std::string::npos)
        << result.standard_output;
    EXPECT_EQ(read_file(dir / c.written), object);
    fs::remove(dir / c.written);
  }
}

// Without --force an existing file stays as it was; with it the new object
// takes its place whole (an old file longer than the new object leaves no
// tail), and the old file's hidden mark stays. A read-only file or a
// directory is never replaced.
TEST(WindowsVxinfoExtract, AnExistingFileIsKeptUnlessForcedAndThenReplacedWhole) {
  TempDir dir;
  const std::string object = sample_object(40, "New");
  write_file(dir / "progs.85g", programs_file({"prog", "locked", "folder"}, object));
  const std::string older(5000, 'o');
  write_file(dir / "prog.obj", older);
  ASSERT_TRUE(SetFileAttributesA((dir / "prog.obj").string().c_str(), FILE_ATTRIBUTE_HIDDEN));
  write_file(dir / "locked.obj", older);
  ASSERT_TRUE(SetFileAttributesA((dir / "locked.obj").string().c_str(), FILE_ATTRIBUTE_READONLY));
  fs::create_directory(dir / "folder.obj");
  const testing::Snapshot before = testing::snapshot(dir.path());

  const RunResult kept = run_vxinfo({"-x", "progs.85g"}, {.directory = dir.path().string()});
  EXPECT_EQ(kept.exit_code, 73u);
  // A name that could not be replaced even with --force is refused as such.
  EXPECT_EQ(kept.standard_error, testing::vxinfo_not_overwritten("prog.obj") + "\n" +
                                     testing::vxinfo_cannot_write("locked.obj", EACCES) + "\n" +
                                     testing::vxinfo_cannot_write("folder.obj", EISDIR) + "\n");
  EXPECT_EQ(testing::snapshot(dir.path()), before);

  const RunResult forced = run_vxinfo({"-xf", "progs.85g"}, {.directory = dir.path().string()});
  EXPECT_EQ(forced.exit_code, 73u);
  EXPECT_EQ(forced.standard_error, testing::vxinfo_cannot_write("locked.obj", EACCES) + "\n" +
                                       testing::vxinfo_cannot_write("folder.obj", EISDIR) + "\n");
  EXPECT_EQ(read_file(dir / "prog.obj"), object);
  const DWORD attributes = GetFileAttributesA((dir / "prog.obj").string().c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << attributes;
  EXPECT_EQ(read_file(dir / "locked.obj"), older);
  EXPECT_TRUE(fs::is_directory(dir / "folder.obj"));
  SetFileAttributesA((dir / "locked.obj").string().c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(list_directory(dir.path()),
            (std::vector<std::string>{"folder.obj", "locked.obj", "prog.obj", "progs.85g"}));
}

// The new file is made and written, and cannot take the target's place: a
// program holds the target open and lets no one delete it. It is removed,
// the target stays as it was.
TEST(WindowsVxinfoExtract, AFailedReplacementLeavesNoNewFile) {
  TempDir dir;
  const std::string object = sample_object(3000, "Held");
  write_file(dir / "prog.85g", programs_file({"prog"}, object));
  write_file(dir / "prog.obj", "older");
  const HANDLE held =
      CreateFileA((dir / "prog.obj").string().c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const RunResult result = run_vxinfo({"-xf", "prog.85g"}, {.directory = dir.path().string()});
  CloseHandle(held);
  EXPECT_EQ(result.exit_code, 73u);
  EXPECT_EQ(result.standard_error, testing::vxinfo_cannot_write("prog.obj", EACCES) + "\n");
  EXPECT_EQ(read_file(dir / "prog.obj"), "older");
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"prog.85g", "prog.obj"}));
}

// Ctrl-C in the middle of an object's write, the new file made and half
// written: the run ends at once as a program stopped by Ctrl-C does, the
// new file is gone and the target is as it was.
TEST(WindowsVxinfoExtract, CtrlCMidWayLeavesTheTargetAsItWas) {
  TempDir dir, marks;
  write_file(dir / "prog.85g", programs_file({"prog"}, sample_object(5000, "Big")));
  fs::create_directory(dir / "out");
  write_file(dir / "out" / "prog.obj", "older");
  const fs::path mark = marks / "paused";
  SetEnvironmentVariableA("VXINFO_PAUSED_MARK", mark.string().c_str());
  Child child(program_command(program_path("vxinfo_paused.exe"),
                              quoted_words({"-xf", "-C", "out", "prog.85g"})),
              {.directory = dir.path().string(), .console = ConsoleUse::shared});
  SetEnvironmentVariableA("VXINFO_PAUSED_MARK", nullptr);
  ASSERT_TRUE(wait_until([&] { return fs::exists(mark) || !child.running(); }));
  ASSERT_TRUE(child.running());
  // The new file is there beside the target, the old one untouched.
  EXPECT_EQ(list_directory(dir / "out").size(), 2u);
  ASSERT_TRUE(child.send_break());
  const RunResult result = child.finish();
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_EQ(list_directory(dir / "out"), std::vector<std::string>{"prog.obj"});
  EXPECT_EQ(read_file(dir / "out" / "prog.obj"), "older");
}

// vxinfo.exe itself ends at Ctrl-C, wherever it is: here reading a file
// that is a pipe no one writes to, after an extraction that is complete.
TEST(WindowsVxinfoExtract, CtrlCEndsTheRunAndKeepsWhatIsDone) {
  TempDir dir;
  const std::string object = sample_object(100, "Done");
  write_file(dir / "first.85g", programs_file({"first"}, object));
  const std::string pipe_name = "\\\\.\\pipe\\vxinfo-test-" + std::to_string(GetCurrentProcessId());
  const HANDLE pipe =
      CreateNamedPipeA(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  OVERLAPPED connection{};
  connection.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const bool waiting = !ConnectNamedPipe(pipe, &connection) && GetLastError() == ERROR_IO_PENDING;
  Child child(program_command(vxinfo_exe(), quoted_words({"-x", "first.85g", pipe_name})),
              {.directory = dir.path().string(), .console = ConsoleUse::shared});
  // Once vxinfo has opened the pipe, it waits in its read.
  EXPECT_TRUE(waiting && WaitForSingleObject(connection.hEvent, 20000) == WAIT_OBJECT_0);
  EXPECT_TRUE(child.running());
  ASSERT_TRUE(child.send_break());
  const RunResult result = child.finish();
  CancelIo(pipe);
  CloseHandle(pipe);
  CloseHandle(connection.hEvent);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_EQ(read_file(dir / "first.obj"), object);
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"first.85g", "first.obj"}));
}

}  // namespace
}  // namespace vxpack::windows_testing
