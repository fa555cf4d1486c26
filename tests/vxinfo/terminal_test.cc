// vxinfo in a real terminal, its screen read through libvterm: the report
// goes on below what was there, nothing is cleared or waited for, the
// terminal's mode is left alone, and bytes of a hostile file show as text,
// never as controls.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>

#include "link_file_maker.h"
#include "support/console_text.h"
#include "terminal/harness.h"

namespace vxpack::testing {
namespace {

TEST(VxinfoTerminal, TheReportGoesOnBelowWhatWasThere) {
  TempDir dir;
  // The length 4 is given because the object holds a zero byte: without it the string would stop
  // after "Hi" and lose the title's end and the 0xC9 behind it.
  write_file(dir / "demo.85g",
             make_link_file({{"demo", 0x0C, shell_program_data(std::string("Hi\0\xC9", 4), 0xFD)}},
                            "Machine code stored as a string.    VX 1.0")
                 .bytes);
  // The shell takes the word after its script as $0, and exec runs vxinfo in the shell's own
  // process, so the status waited for is vxinfo's. The line echoed first gives the screen
  // something that a clear would lose.
  TerminalSession session(
      {.program = "/bin/sh",
       .arguments = {"-c", "echo before; exec \"$0\" demo.85g missing.85g", vxinfo_binary()},
       .directory = dir.path(),
       .columns = 160});
  const Ending ending = session.wait_for_exit();
  // The missing file's 66 outranks the sound file's 0.
  EXPECT_EQ(ending.exit_status, 66);
  EXPECT_TRUE(session.shows({
      "before",
      "demo.85g: TI-85 link file, 1 variable, checksum ok",
      "  comment \"Machine code stored as a string.    VX 1.0\"",
      "  demo      string          10 bytes  plain ZShell 4.0 program, title \"Hi\" (2 bytes), "
      "object 4 bytes, check byte ok",
      vxinfo_cannot_open("missing.85g", ENOENT),
  }));
  EXPECT_EQ(session.mode(), session.mode_before());
}

TEST(VxinfoTerminal, AHostileFileCannotSteerTheTerminal) {
  TempDir dir;
  // Clear the screen, move home, ring, set a title, turn the text red: in
  // the comment, the name and the title.
  const std::string controls = "\x1B[2J\x1B[H\a\x1B]0;owned\a\x1B[31m";
  // The title is 23 bytes of controls; with its zero byte and 0xC9 the object is 25, and the
  // variable 31 with the 6 bytes that also turn the 4-byte object above into 10.
  write_file(dir / "evil.85g",
             make_link_file({{"\x1B[2J", 0x0C,
                              shell_program_data(controls + std::string(1, '\0') + "\xC9", 0x66)}},
                            controls)
                 .bytes);
  // Rows are checked by number below, so the screen must be wider than the longest line: one that
  // wrapped would push down every row after it.
  TerminalSession session(
      {.program = "/bin/sh",
       .arguments = {"-c", "echo before; exec \"$0\" -x evil.85g", vxinfo_binary()},
       .directory = dir.path(),
       .columns = 200});
  const Ending ending = session.wait_for_exit();
  EXPECT_EQ(ending.exit_status, 1);
  // Had the clear or the move home reached the terminal, this row would be gone or written over.
  EXPECT_EQ(session.row(1), "before");
  EXPECT_EQ(session.row(2), "evil.85g: TI-85 link file, 1 variable, checksum ok");
  EXPECT_EQ(session.row(3), "  comment \"\\x1B[2J\\x1B[H\\x07\\x1B]0;owned\\x07\\x1B[31m\"");
  // The name is padded by its escaped width: 4 bytes show as 7 characters, and 3 spaces fill the
  // 10 columns that "demo" fills with 6.
  EXPECT_EQ(session.row(4).substr(0, 50), "  \\x1B[2J   string          31 bytes  library, tit");
  EXPECT_EQ(session.row(5),
            "    the title \"\\x1B[2J\\x1B[H\\x07\\x1B]0;owned\\x07\\x1B[31m\" is not text; a "
            "ZShell program starts with its title and a zero byte (defm \"Title\", 0)");
  EXPECT_EQ(session.row(6),
            "vxinfo: evil.85g: variable \"\\x1B[2J\" not extracted: its name cannot be a file "
            "name, it holds a "
            "control byte");
  EXPECT_EQ(session.mode(), session.mode_before());
}

// Pasted unquoted, the name $(>p) would make a shell create an empty file p. The flag bytes differ
// too: 0xDD needs the keyword vx to be packed again, 0xFD needs none.
TEST(VxinfoTerminal, TheCommandToPackAgainShowsQuotedForTheShell) {
  TempDir dir;
  write_file(dir / "odd.85g",
             make_link_file({{"$(>p)", 0x0C, shell_program_data(std::string("Hi\0\xC9", 4), 0xDD)},
                             {"a b", 0x0C, shell_program_data(std::string("Hi\0\xC9", 4), 0xFD)}})
                 .bytes);
  TerminalSession session({.program = vxinfo_binary(),
                           .arguments = {"-x", "odd.85g"},
                           .directory = dir.path(),
                           .columns = 160});
  const Ending ending = session.wait_for_exit();
  EXPECT_EQ(ending.exit_status, 0);
  EXPECT_TRUE(session.shows({
      "odd.85g: TI-85 link file, 2 variables, checksum ok",
      "  comment \"Made by the vxinfo tests\"",
      "  $(>p)     string          10 bytes  Veltrix-enhanced program, title \"Hi\" (2 bytes), "
      "object 4 bytes, check byte ok",
      "    wrote '$(>p).obj', packed again by: vxpack '$(>p)' vx",
      "  \"a b\"     string          10 bytes  plain ZShell 4.0 program, title \"Hi\" (2 bytes), "
      "object 4 bytes, check byte ok",
      "    wrote 'a b.obj', packed again under a name a command can give vxpack by: vxpack NAME",
  }));
  // No shell starts vxinfo here, so a file p could only come from vxinfo handing the name to one
  // itself.
  EXPECT_FALSE(std::filesystem::exists(dir / "p"));
}

}  // namespace
}  // namespace vxpack::testing
