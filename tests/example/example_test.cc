// The bundled example program: the committed object file is what the
// documented assembler command makes of the source, and vxpack packs it
// into a group file that the TI file library reads back as that program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "interop/interop_check.h"
#include "support/console_text.h"
#include "support/keyword_sets.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

const std::filesystem::path kExamples = std::filesystem::path(VXPACK_SOURCE_DIR) / "examples";

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

TEST(ExampleProgram, CommittedObjectIsWhatTheAssemblerMakesOfTheSource) {
  ASSERT_STRNE(VXPACK_Z80ASM, "") << "z80asm is not installed (scripts/test installs it)";
  TempDir dir;
  write_file(dir / "hello.asm", read_file(kExamples / "hello.asm"));

  const RunResult assembled =
      run(VXPACK_Z80ASM, {"-o", "hello.obj", "hello.asm"}, {.directory = dir.path()});

  ASSERT_EQ(assembled.exit_status, 0) << assembled.standard_error;
  EXPECT_EQ(assembled.standard_error, "");
  EXPECT_EQ(read_file(dir / "hello.obj"), read_file(kExamples / "hello.obj"))
      << "examples/hello.obj is stale: run `z80asm -o hello.obj hello.asm` in examples/";
}

// The shell lists a program by its title; a short one fits its menu, and
// code must follow the title's zero byte.
TEST(ExampleProgram, ObjectStartsWithAShortTitleFollowedByCode) {
  const std::string object = read_file(kExamples / "hello.obj");
  const std::size_t title_end = object.find('\0');
  ASSERT_NE(title_end, std::string::npos) << "no zero byte ends the title";
  EXPECT_GE(title_end, 1u);
  EXPECT_LE(title_end, 8u);
  EXPECT_LT(title_end + 1, object.size());
}

// The commands the README walks through, and every other keyword set, with
// the flag byte each one means to the shell.
TEST(ExampleProgram, PacksIntoAGroupFileTheLinkLibraryReadsBack) {
  const std::string object = read_file(kExamples / "hello.obj");
  for (const auto& [label, keywords, flag_byte, ignored] : keyword_sets()) {
    SCOPED_TRACE("vxpack hello " + joined(keywords));
    TempDir dir;
    write_file(dir / "hello.obj", object);
    std::vector<std::string> arguments{"hello"};
    arguments.insert(arguments.end(), keywords.begin(), keywords.end());

    const RunResult packed = run_vxpack(arguments, {.directory = dir.path()});

    ASSERT_EQ(packed.exit_status, 0) << packed.standard_output << packed.standard_error;
    EXPECT_EQ(packed.standard_output, "");
    EXPECT_EQ(packed.standard_error,
              plain_text(done_lines(object.size(), ignored_notes("hello", ignored))));
    EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"hello.85g", "hello.obj"}));
    EXPECT_EQ(read_file(dir / "hello.obj"), object);
    EXPECT_THAT(interop_check_file(dir / "hello.85g", "hello", object, flag_byte),
                ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace vxpack::testing
