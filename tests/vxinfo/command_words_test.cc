// The words of a command that vxinfo shows for pasting, by value: what each
// shell is given for a name and a path, and the line under an extracted
// object for each kind of name.
#include "vxinfo/command_words.h"

#include <gtest/gtest.h>

#include <string>

#include "link_file_maker.h"
#include "text_of.h"
#include "vxinfo/report.h"

namespace vxpack::testing {
namespace {

using runtime::CommandShell;
using vxinfo::CommandWord;

// The word as written for `shell`, or "(none)" where the shell cannot carry
// it.
std::string written(const CommandWord& word, CommandShell shell) {
  if (!vxinfo::shell_carries(word, shell)) return "(none)";
  return text_of([&](runtime::OutputBuffer& out) { vxinfo::write_command_word(out, word, shell); });
}

TEST(CommandWords, ANameIsWrittenAsEachShellTakesItBack) {
  struct Case {
    std::string name;
    std::string posix;
    std::string windows;
    bool vxpack_takes_on_posix;
    bool vxpack_takes_on_windows;
  };
  const Case cases[] = {
      {"Prog1", "Prog1", "Prog1", true, true},
      {"a.b_c-d+", "a.b_c-d+", "a.b_c-d+", true, true},
      {"a,b", "a,b", "\"a,b\"", true, false},
      {"`id`", "'`id`'", "(none)", true, false},
      {"$(>p)", "'$(>p)'", "(none)", true, false},
      {"$HOME", "'$HOME'", "(none)", true, false},
      {"~", "'~'", "\"~\"", true, false},
      {"it's", "'it'\\''s'", "\"it's\"", true, false},
      {"q\"x", "'q\"x'", "(none)", true, false},
      {"100%", "'100%'", "(none)", true, false},
      {"a&b|c", "'a&b|c'", "\"a&b|c\"", true, false},
      {"#x", "'#x'", "\"#x\"", true, false},
      {"-x", "-x", "-x", true, true},
      // Bytes from 0x80 up (the TI-85's Greek letters) are made by printf,
      // every byte that is not plain as its octal number.
      {"\x80"
       "BCDEFGH",
       "\"$(printf '\\200BCDEFGH')\"", "(none)", true, false},
      {"caf\xC3\xA9", "\"$(printf 'caf\\303\\251')\"", "(none)", true, false},
      {"\x80'%\\$", "\"$(printf '\\200\\047\\045\\134\\044')\"", "(none)", true, false},
      {"-\x80", "\"$(printf '\\055\\200')\"", "(none)", true, false},
      // vxpack splits its words at blanks, quoted or not.
      {"a b", "'a b'", "\"a b\"", false, false},
      {"x ", "'x '", "\"x \"", false, false},
      // Not text in every encoding, or a control.
      {"\x7F", "(none)", "(none)", false, false},
      {"\x1B[2J", "(none)", "(none)", false, false},
      {"\x80\x1B", "(none)", "(none)", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandWord word{{}, as_bytes(c.name), {}};
    EXPECT_EQ(written(word, CommandShell::posix), c.posix);
    EXPECT_EQ(written(word, CommandShell::windows), c.windows);
    EXPECT_EQ(vxinfo::vxpack_takes_name(as_bytes(c.name), CommandShell::posix),
              c.vxpack_takes_on_posix);
    EXPECT_EQ(vxinfo::vxpack_takes_name(as_bytes(c.name), CommandShell::windows),
              c.vxpack_takes_on_windows);
  }
}

TEST(CommandWords, APathKeepsTheUsersTextAndItsSeparators) {
  struct Case {
    std::string directory;
    std::string name;
    std::string posix;
    std::string windows;
  };
  const Case cases[] = {
      {"", "prog", "prog.obj", "prog.obj"},
      {"out/", "prog", "out/prog.obj", "out/prog.obj"},
      {"C:\\src\\", "prog", "'C:\\src\\prog.obj'", "C:\\src\\prog.obj"},
      {"my dir/", "prog", "'my dir/prog.obj'", "\"my dir/prog.obj\""},
      // The user's own bytes above 0x7F are text in the terminal's encoding.
      {"caf\xC3\xA9/", "prog", "'caf\xC3\xA9/prog.obj'", "\"caf\xC3\xA9/prog.obj\""},
      {"tab\t/", "prog", "(none)", "(none)"},
      {"out/", "a b", "'out/a b.obj'", "\"out/a b.obj\""},
      {"out/", "\x80", "\"$(printf 'out/\\200.obj')\"", "(none)"},
      {"-d/", "\x80", "\"$(printf '\\055d/\\200.obj')\"", "(none)"},
      {"caf\xC3\xA9/", "\x80", "\"$(printf 'caf\\303\\251/\\200.obj')\"", "(none)"},
      // A C1 control is a control in an 8-bit terminal, and in UTF-8 too;
      // a byte from 0xA0 up of its own is text in an 8-bit encoding.
      {"x\x9B"
       "1m/",
       "prog", "(none)", "(none)"},
      {"x\xC2\x9B"
       "1m/",
       "prog", "(none)", "(none)"},
      {"x\xC2\x9F/", "prog", "(none)", "(none)"},
      {"x\xC2\xA0/", "prog", "'x\xC2\xA0/prog.obj'", "\"x\xC2\xA0/prog.obj\""},
      {"caf\xE9/", "prog", "'caf\xE9/prog.obj'", "\"caf\xE9/prog.obj\""},
      {"\xC5\x82/", "prog", "'\xC5\x82/prog.obj'", "\"\xC5\x82/prog.obj\""},
      {"%TEMP%\\", "prog", "'%TEMP%\\prog.obj'", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory + c.name);
    const CommandWord word{c.directory, as_bytes(c.name), ".obj"};
    EXPECT_EQ(written(word, CommandShell::posix), c.posix);
    EXPECT_EQ(written(word, CommandShell::windows), c.windows);
  }
}

TEST(CommandWords, TheLineUnderAnExtractedObjectGivesACommandOrSaysWhyNot) {
  const auto program_of = [](std::uint8_t flag_byte) {
    groupfile::ShellProgram program;
    program.flag_byte = flag_byte;
    return program;
  };
  struct Case {
    std::string path;
    std::string name;
    std::uint8_t flag_byte;
    CommandShell shell;
    std::string line;
  };
  const Case cases[] = {
      {"out/hello.obj", "hello", 0xDD, CommandShell::posix,
       "    wrote out/hello.obj, packed again by: vxpack hello vx\n"},
      {"out/$(>p).obj", "$(>p)", 0x66, CommandShell::posix,
       "    wrote 'out/$(>p).obj', packed again by: vxpack '$(>p)' lib\n"},
      {"a b.obj", "a b", 0x1D, CommandShell::posix,
       "    wrote 'a b.obj', packed again under a name a command can give vxpack by: vxpack NAME "
       "vx start end\n"},
      {"x\x80.obj", "x\x80", 0xFD, CommandShell::posix,
       "    wrote \"$(printf 'x\\200.obj')\", packed again by: vxpack \"$(printf 'x\\200')\"\n"},
      {"x\x80.obj", "x\x80", 0xFD, CommandShell::windows,
       "    wrote x\\x80.obj (a path no command can carry), packed again under a name a "
       "command can give vxpack by: vxpack NAME\n"},
      // vxpack would take these for its options.
      {"-h.obj", "-h", 0xFD, CommandShell::posix,
       "    wrote -h.obj, packed again by: vxpack ./-h\n"},
      {"out/--help.obj", "--help", 0xDD, CommandShell::posix,
       "    wrote out/--help.obj, packed again by: vxpack ./--help vx\n"},
      {"out\\-V.obj", "-V", 0xFD, CommandShell::windows,
       "    wrote out\\-V.obj, packed again by: vxpack ./-V\n"},
      {"-\x80.obj", "-\x80", 0xFD, CommandShell::posix,
       "    wrote \"$(printf '\\055\\200.obj')\", packed again by: vxpack \"$(printf "
       "'./-\\200')\"\n"},
      {"longname10.obj", "longname10", 0x7D, CommandShell::posix,
       "    wrote longname10.obj, packed again under a name of 1 to 8 bytes by: vxpack NAME end\n"},
      {"out\\hello.obj", "hello", 0xBD, CommandShell::windows,
       "    wrote out\\hello.obj, packed again by: vxpack hello start\n"},
      {"out\\a&b.obj", "a&b", 0xFD, CommandShell::windows,
       "    wrote \"out\\a&b.obj\", packed again under a name a command can give vxpack by: vxpack "
       "NAME\n"},
      {"out\\50%.obj", "50%", 0xFD, CommandShell::windows,
       "    wrote out\\50%.obj (a path no command can carry), packed again under a "
       "name a command can give vxpack by: vxpack NAME\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(text_of([&](runtime::OutputBuffer& out) {
                vxinfo::write_extracted(out, c.path, program_of(c.flag_byte), as_bytes(c.name),
                                        c.shell);
              }),
              c.line);
  }
}

}  // namespace
}  // namespace vxpack::testing
