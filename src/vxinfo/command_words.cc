#include "vxinfo/command_words.h"

#include <cstdint>

namespace vxpack::vxinfo {

namespace {

using groupfile::Bytes;

bool is_control(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

bool is_printable_ascii(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

// Changed by cmd.exe (% and !, variables) or PowerShell ($ and `, variables
// and escapes) even between double quotes, or ending them.
bool changed_by_windows_shells(std::uint8_t byte) {
  return byte == '"' || byte == '%' || byte == '!' || byte == '$' || byte == '`';
}

bool is_letter_or_digit(std::uint8_t byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9');
}

// Taken as it stands, outside quotes, by every shell of `shell`. A comma
// makes an array in PowerShell.
bool bare(std::uint8_t byte, CommandShell shell, bool in_path) {
  if (is_letter_or_digit(byte) || byte == '.' || byte == '_' || byte == '-' || byte == '+') {
    return true;
  }
  if (shell == CommandShell::posix) return byte == ',' || (in_path && byte == '/');
  return in_path && (byte == '/' || byte == '\\' || byte == ':');
}

template <typename Visit>
void for_each_byte(const CommandWord& word, Visit visit) {
  for (const char c : word.from_user) visit(static_cast<std::uint8_t>(c), true);
  for (const std::uint8_t byte : word.from_file) visit(byte, false);
  for (const char c : word.own) visit(static_cast<std::uint8_t>(c), true);
}

}  // namespace

bool shell_carries(const CommandWord& word, CommandShell shell) {
  bool carried = true;
  for_each_byte(word, [&](std::uint8_t byte, bool from_user) {
    if (is_control(byte) || (!from_user && !is_printable_ascii(byte)) ||
        (shell == CommandShell::windows && changed_by_windows_shells(byte))) {
      carried = false;
    }
  });
  return carried;
}

void write_command_word(runtime::OutputBuffer& out, const CommandWord& word, CommandShell shell) {
  const bool in_path = !word.from_user.empty() || !word.own.empty();
  bool quoted = false;
  for_each_byte(word, [&](std::uint8_t byte, bool) {
    if (!bare(byte, shell, in_path)) quoted = true;
  });
  const char quote = shell == CommandShell::posix ? '\'' : '"';
  if (quoted) out.write(quote);
  for_each_byte(word, [&](std::uint8_t byte, bool) {
    // Ends the quotes, puts a quoted ' and opens them again.
    if (quoted && byte == '\'' && shell == CommandShell::posix) {
      out.write("'\\''");
    } else {
      out.write(static_cast<char>(byte));
    }
  });
  if (quoted) out.write(quote);
}

bool vxpack_takes_name(Bytes name, CommandShell shell) {
  const CommandWord word{{}, name, {}};
  if (!shell_carries(word, shell)) return false;
  for (const std::uint8_t byte : name) {
    if (byte <= 0x20) return false;
    if (shell == CommandShell::windows && !bare(byte, shell, false)) return false;
  }
  return true;
}

}  // namespace vxpack::vxinfo
