// What a newcomer types first: --help and --version, a name given with its
// suffix, and words that change nothing. Each answer says what happened and
// what to type, and what it says to type works.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/console_text.h"
#include "support/group_file.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

const std::filesystem::path kExamples = std::filesystem::path(VXPACK_SOURCE_DIR) / "examples";

struct TextRequest {
  std::vector<std::string> arguments;
  std::string first_line;
};

// Exactly "--help", "-h" or "--version" first, whatever follows: the text on
// standard output, nothing on standard error, no control for a terminal,
// status 0, and no file looked for or made, though one of that name exists.
TEST(HelpAndVersion, WriteTheirTextOnStandardOutputAndNothingElse) {
  const std::string usage = "Usage: vxpack NAME [vx|lib] [start] [end]";
  const TextRequest requests[] = {
      {{"--help"}, usage},
      {{"-h"}, usage},
      {{"--help", "vx", "lib"}, usage},
      {{"-h", "--version"}, usage},
      {{"--version"}, "vxpack " VXPACK_VERSION},
      {{"--version", "--help"}, "vxpack " VXPACK_VERSION},
  };
  for (const TextRequest& request : requests) {
    SCOPED_TRACE(::testing::PrintToString(request.arguments));
    TempDir dir;
    write_file(dir / (request.arguments.front() + ".obj"), read_file(kExamples / "hello.obj"));
    const Snapshot before = snapshot(dir.path());

    const RunResult result = run_vxpack(request.arguments, {.directory = dir.path()});

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    // Whole lines only: a last one without its end would say so.
    const std::vector<std::string> lines = console_lines(result.standard_output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), request.first_line);
    EXPECT_TRUE(result.standard_output.ends_with("\n"));
    EXPECT_EQ(result.standard_output.find('\x1b'), std::string::npos);
    EXPECT_EQ(result.standard_output.find('\r'), std::string::npos);
    for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// The help names every keyword and where the manual is; the version, the
// licence.
TEST(HelpAndVersion, HelpListsTheKeywordsAndVersionTheLicence) {
  const std::string help = run_vxpack({"--help"}).standard_output;
  for (const std::string keyword : {"  vx ", "  lib ", "  start ", "  end ", "man vxpack"}) {
    EXPECT_NE(help.find(keyword), std::string::npos) << keyword;
  }
  const std::string version = run_vxpack({"--version"}).standard_output;
  EXPECT_NE(version.find("the vxpack authors"), std::string::npos) << version;
  EXPECT_NE(version.find("MIT License"), std::string::npos) << version;
}

// Anything else that looks like an option is a name, as it always was;
// where it names no object, the line says there is no such option and how
// a program of that name is packed, the other words kept.
TEST(HelpAndVersion, OnlyTheExactWordsAskForATextAndOnlyFirst) {
  for (const std::string name :
       {"--HELP", "-help", "---help", "-H", "--help=1", "-V", "-v", "--versio", "-hv", "--"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const RunResult result = run_vxpack({name, "vx"}, {.directory = dir.path()});
    EXPECT_EQ(result.exit_status, 66);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(console_lines(result.standard_error),
              (std::vector<std::string>{std::string(kCannotOpen), option_reason(name, "vx")}));
    // What the line says to type packs a program of that name.
    write_file(dir / (name + ".obj"), read_file(kExamples / "hello.obj"));
    const RunResult advised = run_vxpack({"./" + name, "vx"}, {.directory = dir.path()});
    EXPECT_EQ(advised.exit_status, 0) << advised.standard_error;
    EXPECT_TRUE(read_file(dir / (name + ".85g")) ==
                expected_group_file(name, read_file(kExamples / "hello.obj"), 0xDD));
  }
  // Behind the name, the words are keywords or nothing.
  TempDir dir;
  write_file(dir / "hello.obj", read_file(kExamples / "hello.obj"));
  const RunResult packed = run_vxpack({"hello", "--help"}, {.directory = dir.path()});
  EXPECT_EQ(packed.exit_status, 0);
  EXPECT_EQ(packed.standard_output, "");
  EXPECT_EQ(console_lines(packed.standard_error), done_lines(80, {ignored_note({"--help"})}));
}

// Standard output that takes nothing is a failure, said on standard error.
TEST(HelpAndVersion, AStandardOutputThatFailsGivesStatus74) {
  for (const std::string request : {"--help", "--version"}) {
    SCOPED_TRACE(request);
    const RunResult result =
        run("/bin/sh", {"-c", "exec \"$0\" \"$1\" >/dev/full", vxpack_binary(), request});
    EXPECT_EQ(result.exit_status, 74);
    EXPECT_EQ(result.standard_error, "vxpack: cannot write to standard output\n");
  }
}

struct Mistake {
  std::string label;
  std::vector<std::string> typed;
  int exit_status;
  std::vector<std::string> console;
  // What the last line says to type, which then packs the example.
  std::vector<std::string> advised;
  std::uint8_t flag_byte;
};

// A name given with its suffix: the line after the message shows the
// command to type, the keywords kept, and that command packs the program.
TEST(Mistakes, ANameWithItsSuffixIsToldTheCommandThatWorks) {
  const std::string refused(kVariableNameRefused), cannot_open(kCannotOpen);
  const Mistake mistakes[] = {
      {"nine_bytes_with_obj",
       {"hello.obj", "vx"},
       65,
       {refused, suffix_reason("hello.obj", "vx")},
       {"hello", "vx"},
       0xDD},
      {"nine_bytes_with_85g",
       {"hello.85g", "start", "end"},
       65,
       {refused, suffix_reason("hello.85g", "start end")},
       {"hello", "start", "end"},
       0x3D},
      {"no_obj_obj",
       {"demo.obj", "lib"},
       66,
       {cannot_open, suffix_reason("demo.obj", "lib")},
       {"demo", "lib"},
       0x66},
  };
  const std::string object = read_file(kExamples / "hello.obj");
  for (const Mistake& mistake : mistakes) {
    SCOPED_TRACE(mistake.label);
    TempDir dir;
    const std::string name = mistake.advised.front();
    write_file(dir / (name + ".obj"), object);
    const Snapshot before = snapshot(dir.path());

    const RunResult result = run_vxpack(mistake.typed, {.directory = dir.path()});
    EXPECT_EQ(result.exit_status, mistake.exit_status);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(console_lines(result.standard_error), mistake.console);
    EXPECT_EQ(snapshot(dir.path()), before);

    const RunResult advised = run_vxpack(mistake.advised, {.directory = dir.path()});
    EXPECT_EQ(advised.exit_status, 0);
    EXPECT_EQ(console_lines(advised.standard_error), done_lines(object.size()));
    EXPECT_TRUE(read_file(dir / (name + ".85g")) ==
                expected_group_file(name, object, mistake.flag_byte));
  }
}

// An object not made yet: the line after the message names the file that
// stands for it and the step still to take, and once taken, the same
// command packs the program.
TEST(Mistakes, AnObjectNotYetMadeIsToldTheStepLeft) {
  if (std::string_view(VXPACK_Z80ASM).empty() || std::string_view(VXPACK_SDASZ80).empty() ||
      std::string_view(VXPACK_SDLDZ80).empty()) {
    GTEST_SKIP() << "z80asm, sdasz80 or sdldz80 not found (Debian: z80asm, sdcc)";
  }
  const std::string object = read_file(kExamples / "hello.obj");
  const std::string cannot_open(kCannotOpen);
  struct Route {
    std::string label;
    std::string source;
    // Run before vxpack: what leaves the step vxpack names.
    std::vector<std::vector<std::string>> made;
    std::string reason;
    // The step it names.
    std::vector<std::string> step;
  };
  const Route routes[] = {
      {"z80asm_not_run",
       "hello.asm",
       {},
       object_missing_beside_source("hello", ".asm"),
       {VXPACK_Z80ASM, "-o", "hello.obj", "hello.asm"}},
      {"sdcc_output_not_renamed",
       "hello.s",
       {{VXPACK_SDASZ80, "-o", "hello.rel", "hello.s"},
        {VXPACK_SDLDZ80, "-i", "hello.ihx", "hello.rel"}},
       object_missing_beside_intel_hex("hello", ".ihx"),
       {"/bin/mv", "hello.ihx", "hello.obj"}},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.label);
    TempDir dir;
    write_file(dir / route.source, read_file(kExamples / route.source));
    for (const std::vector<std::string>& command : route.made) {
      const RunResult made =
          run(command.front(), {command.begin() + 1, command.end()}, {.directory = dir.path()});
      ASSERT_EQ(made.exit_status, 0) << made.standard_output << made.standard_error;
    }
    const Snapshot before = snapshot(dir.path());

    const RunResult missing = run_vxpack({"hello"}, {.directory = dir.path()});
    EXPECT_EQ(missing.exit_status, 66);
    EXPECT_EQ(console_lines(missing.standard_error),
              (std::vector<std::string>{cannot_open, route.reason}));
    EXPECT_EQ(snapshot(dir.path()), before);

    const RunResult step = run(route.step.front(), {route.step.begin() + 1, route.step.end()},
                               {.directory = dir.path()});
    ASSERT_EQ(step.exit_status, 0) << step.standard_output << step.standard_error;
    const RunResult packed = run_vxpack({"hello"}, {.directory = dir.path()});
    EXPECT_EQ(packed.exit_status, 0) << packed.standard_error;
    EXPECT_TRUE(read_file(dir / "hello.85g") == expected_group_file("hello", object, 0xFD));
  }
}

}  // namespace
}  // namespace vxpack::testing
