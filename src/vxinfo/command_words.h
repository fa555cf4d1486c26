// A name or a path written into a command that the user pastes into a
// shell, so that the shell hands it over as exactly these bytes, as one
// word, and runs nothing else. Pure code.
//
//   vxpack 'a(b)' vx        (a POSIX shell)
//   vxpack Prog1 vx         (cmd.exe and PowerShell)
#pragma once

#include <string_view>

#include "groupfile/link_file_reader.h"
#include "runtime/console/output_buffer.h"
#include "runtime/process/command_line.h"

namespace vxpack::vxinfo {

using runtime::CommandShell;

// A word of a command in its parts: what the user gave (a directory, whose
// bytes above 0x7F are text in the terminal's encoding), then what comes
// from a file (a variable's name, of which only printable ASCII is text in
// every encoding), then our own (".obj").
struct CommandWord {
  std::string_view from_user;
  groupfile::Bytes from_file;
  std::string_view own;
};

// The bytes of a name the user gave that a terminal takes as one: a
// character, or a control. Controls are a byte below 0x20 or 0x7F, and a C1
// control, 0x80 to 0x9F, as a byte of its own (an 8-bit terminal's CSI is
// 0x9B) or in UTF-8 (C2 80 to C2 9F). Bytes from 0x80 up within a UTF-8
// character, and others from 0xA0 up, are text in the terminal's encoding.
struct TerminalUnit {
  std::size_t length = 1;
  bool control = false;
};
TerminalUnit terminal_unit(std::string_view text, std::size_t at);

// Whether a command for `shell` can hold the word so that the shell hands
// over exactly its bytes: no control byte anywhere and nothing but
// printable ASCII from the file; for cmd.exe and PowerShell also none of
// the characters either changes even between double quotes (" % ! $ `).
bool shell_carries(const CommandWord& word, CommandShell shell);

// Writes the word for `shell`: as it is where it holds only letters,
// digits and . _ - + , (and / \ : of a path, where the shell leaves them
// alone), else in single quotes (a POSIX shell, with ' as '\'') or double
// quotes (cmd.exe and PowerShell). Only for a word the shell carries.
void write_command_word(runtime::OutputBuffer& out, const CommandWord& word, CommandShell shell);

// Whether a command for `shell` can give vxpack `name` as its base name:
// the shell carries it, and vxpack's own split of its words (at every byte
// up to 0x20, with quotes kept) leaves it whole, which on Windows means
// written as it is, unquoted.
bool vxpack_takes_name(groupfile::Bytes name, CommandShell shell);

}  // namespace vxpack::vxinfo
