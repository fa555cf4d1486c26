#include "vxinfo/command_words.h"

#include <cstdint>

namespace vxpack::vxinfo {

namespace {

using groupfile::Bytes;

bool is_control(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

bool is_printable_ascii(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

bool is_continuation(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// The length of the UTF-8 character that starts at `at`, or 0 where none
// does (a stray byte, an overlong or surrogate form).
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<std::uint8_t>(text[at + i]) : std::uint8_t{0};
  };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(byte(i))) return 0;
  }
  return length;
}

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

TerminalUnit terminal_unit(std::string_view text, std::size_t at) {
  const auto byte = static_cast<std::uint8_t>(text[at]);
  if (byte < 0x80) return {1, is_control(byte)};
  const std::size_t character = utf8_length(text, at);
  // U+0080 to U+009F, the C1 controls in UTF-8.
  if (character == 2 && byte == 0xC2 && static_cast<std::uint8_t>(text[at + 1]) <= 0x9F) {
    return {2, true};
  }
  if (character != 0) return {character, false};
  return {1, byte <= 0x9F};
}

bool shell_carries(const CommandWord& word, CommandShell shell) {
  for (std::size_t at = 0; at < word.from_user.size();) {
    const TerminalUnit unit = terminal_unit(word.from_user, at);
    if (unit.control) return false;
    at += unit.length;
  }
  bool carried = true;
  for_each_byte(word, [&](std::uint8_t byte, bool from_user) {
    if (from_user && byte >= 0x80) return;
    if (is_control(byte)) carried = false;
    // A POSIX shell's printf makes any other byte; cmd.exe and PowerShell
    // hand over the bytes of text in the console's encoding only.
    if (shell == CommandShell::windows &&
        ((!from_user && !is_printable_ascii(byte)) || changed_by_windows_shells(byte))) {
      carried = false;
    }
  });
  return carried;
}

void write_command_word(runtime::OutputBuffer& out, const CommandWord& word, CommandShell shell) {
  const bool in_path = !word.from_user.empty() || !word.own.empty();
  bool quoted = false;
  bool printed = false;
  for_each_byte(word, [&](std::uint8_t byte, bool from_user) {
    if (!bare(byte, shell, in_path)) quoted = true;
    if (!from_user && byte >= 0x80) printed = true;
  });
  if (printed && shell == CommandShell::posix) {
    // Bytes that are no text in every encoding, made by printf from their
    // octal numbers: "$(printf '\200BC')". Every byte but letters, digits
    // and . _ - + , / goes so, so that neither the quotes nor printf's
    // format see it, and a '-' that starts the format, which printf would
    // take for an option.
    out.write("\"$(printf '");
    bool first = true;
    for_each_byte(word, [&](std::uint8_t byte, bool) {
      const bool leading_dash = first && byte == '-';
      first = false;
      if (bare(byte, shell, true) && !leading_dash) {
        out.write(static_cast<char>(byte));
        return;
      }
      const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                            static_cast<char>('0' + (byte >> 3 & 7)),
                            static_cast<char>('0' + (byte & 7))};
      out.write({octal, sizeof octal});
    });
    out.write("')\"");
    return;
  }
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
