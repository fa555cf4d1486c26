/*
 * Turns what the link-file reader found into the text of vxinfo's report. The helpers in the
 * unnamed namespace each append a phrase or a column to the buffer, and the public functions join
 * them into lines; nothing is kept between calls, so a caller passes the buffer and the column
 * widths along. For one file the heading comes first, then the backup's line or the variables'
 * lines, then the closing, and listing_columns must have gone over the entries before the first
 * variable is padded. Names, titles, strings and comments read from a file go through
 * write_escaped, and the width helpers count the same escapes, so the columns line up. Faults
 * share one writer, write_fault, whose wording depends on the fault's kind.
 */
#include "vxinfo/report.h"

#include <algorithm>
#include <charconv>

#include "groupfile/file_kinds.h"
#include "keywords/keywords.h"
#include "vxinfo/command_words.h"
#include "vxinfo/object_name.h"

namespace vxpack::vxinfo {

namespace {

using groupfile::Bytes;
using groupfile::FaultKind;
using groupfile::LinkFileKind;
using groupfile::PartField;

// Sizes are set flush right in this many columns. A number with more digits gets no padding and
// widens its line instead of losing digits.
constexpr std::size_t kSizeColumn = 5;
// Of a string that is no shell program, this many bytes are shown.
constexpr std::size_t kShownStringBytes = 24;

// The quote and the backslash are printable but still escaped: a bare quote would seem to end a
// quoted text, and a bare backslash would look like the start of an escape. A blank counts as
// printable, which is why listed_in_quotes looks for blanks itself.
bool shown_as_is(std::uint8_t byte) {
  return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

// Must agree with write_escaped, since the padding is worked out from this number: one column for
// a byte shown as it is, four for \xNN. The bytes 41 01 give 1 + 4 = 5.
std::size_t escaped_length(Bytes bytes) {
  std::size_t length = 0;
  for (const std::uint8_t byte : bytes) length += shown_as_is(byte) ? 1 : 4;
  return length;
}

// Writes slices of one constant, so a count longer than the constant takes several rounds and a
// count of zero writes nothing.
void write_spaces(OutputBuffer& out, std::size_t count) {
  constexpr std::string_view kSpaces = "                                ";
  while (count > 0) {
    const std::size_t taken = count < kSpaces.size() ? count : kSpaces.size();
    out.write(kSpaces.substr(0, taken));
    count -= taken;
  }
}

// Starts at 1 so that 0 still takes one column. For 86 the loop runs once, leaving 8, and the
// result is 2.
std::size_t decimal_length(std::uint64_t number) {
  std::size_t length = 1;
  while (number >= 10) {
    number /= 10;
    ++length;
  }
  return length;
}

// A number shown in hexadecimal with at least `digits` digits.
struct Hex {
  std::uint32_t value;
  int digits;
};

// The overloads let say pick the form by argument type: literals become text, integers go out in
// decimal. A number meant for hexadecimal has to be wrapped in Hex, or it would be written in
// decimal.
void write_part(OutputBuffer& out, std::string_view text) { out.write(text); }
void write_part(OutputBuffer& out, std::uint64_t number) { out.write_decimal(number); }
void write_part(OutputBuffer& out, Hex number) { out.write_hex(number.value, number.digits); }

// Text and numbers in turn: say(out, "name length ", 9, " bytes").
template <typename... Parts>
void say(OutputBuffer& out, const Parts&... parts) {
  (write_part(out, parts), ...);
}

void write_quoted(OutputBuffer& out, Bytes bytes) {
  out.write('"');
  write_escaped(out, bytes);
  out.write('"');
}

// "string", or "type 0x7E" for a type the TI-85 does not have; returns the
// width written.
std::size_t write_type(OutputBuffer& out, std::uint8_t type) {
  const std::string_view name = groupfile::type_name(type);
  if (!name.empty()) {
    out.write(name);
    return name.size();
  }
  out.write("type ");
  out.write_hex(type, 2);
  // Five columns for "type " and four for "0x7E". type_width gives the same 9 without writing, and
  // the two must change together or the size column shifts.
  return 9;
}

// The width write_type will produce, known before anything is written, so that listing_columns can
// find the widest type first.
std::size_t type_width(std::uint8_t type) {
  const std::size_t name = groupfile::type_name(type).size();
  return name != 0 ? name : 9;
}

// A name that is empty, or holds a blank, cannot be told from the blanks
// around it: it is shown in quotes.
bool listed_in_quotes(Bytes name) {
  return name.empty() || std::find(name.begin(), name.end(), ' ') != name.end();
}

// The two extra columns are the quotes that write_listed_name adds under the same condition. The
// name "A B" takes 3 + 2 = 5, and an empty name takes 2.
std::size_t listed_name_width(Bytes name) {
  return escaped_length(name) + (listed_in_quotes(name) ? 2 : 0);
}

// A variable's name in its column: as bytes from a file, in quotes where
// its blanks would not show.
void write_listed_name(OutputBuffer& out, Bytes name) {
  if (listed_in_quotes(name)) {
    write_quoted(out, name);
  } else {
    write_escaped(out, name);
  }
}

// "program (0x12)"
void write_type_and_byte(OutputBuffer& out, std::uint8_t type) {
  if (groupfile::type_name(type).empty()) {
    out.write("type ");
    out.write_hex(type, 2);
    return;
  }
  out.write(groupfile::type_name(type));
  out.write(" (");
  out.write_hex(type, 2);
  out.write(')');
}

// "1A 0C 00"
void write_three_bytes(OutputBuffer& out, std::uint32_t packed) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  // The first byte of the file sits in bits 16 to 23, so the shift goes 16, 8, 0: 0x1A0C00 comes
  // out as "1A 0C 00". The shift must be signed, because the loop ends when it reaches -8. The
  // blank is left out after the last byte.
  for (int shift = 16; shift >= 0; shift -= 8) {
    const unsigned byte = packed >> shift & 0xFF;
    out.write(kDigits[byte >> 4]);
    out.write(kDigits[byte & 0xF]);
    if (shift > 0) out.write(' ');
  }
}

// The title's length is given beside the title because escapes can make the shown text longer than
// the bytes it stands for. The check byte is judged here only as ok or bad; its two values appear
// in the check_byte fault.
void write_shell_program(OutputBuffer& out, const groupfile::ShellProgram& program) {
  write_flag_meaning(out, program.flag_byte);
  out.write(", title ");
  write_quoted(out, program.title());
  out.write(" (");
  write_count(out, program.title_length, "byte", "bytes");
  if (!program.title_ends_at_zero) out.write(", not ended by a zero byte");
  out.write("), object ");
  write_count(out, program.object.size(), "byte", "bytes");
  out.write(program.check_byte == program.computed_check_byte ? ", check byte ok"
                                                              : ", check byte bad");
}

// The cut is made on bytes before escaping, so 24 unprintable bytes still take 96 columns. The
// dots stand outside the quotes, where they cannot be taken for part of the string.
void write_other_string(OutputBuffer& out, Bytes content) {
  out.write("text ");
  write_quoted(
      out, content.first(content.size() < kShownStringBytes ? content.size() : kShownStringBytes));
  if (content.size() > kShownStringBytes) out.write("...");
}

// The indent shows what a fault belongs to: 2 for the file as a whole, 4 for the variable or the
// backup on the line above.
void write_fault_line(OutputBuffer& out, const groupfile::Fault& fault, std::size_t indent) {
  write_spaces(out, indent);
  write_fault(out, fault);
  out.write('\n');
}

// "the data length", "section 2": the field a part ends in.
void write_part_field(OutputBuffer& out, PartField field) {
  // The value comes from a cast of a fault's `other`, and the switch has no default: a number that
  // matches no enumerator writes nothing.
  switch (field) {
    case PartField::entry_header_length:
      out.write("the entry-header length");
      return;
    case PartField::data_length:
      out.write("the data length");
      return;
    case PartField::type:
      out.write("the type");
      return;
    case PartField::name_length:
      out.write("the name length");
      return;
    case PartField::name:
      out.write("the name");
      return;
    case PartField::data_length_copy:
      out.write("the repeated data length");
      return;
    case PartField::data:
      out.write("the data");
      return;
    case PartField::backup_header_length:
      out.write("the backup's header length");
      return;
    case PartField::section_1_length:
    case PartField::section_2_length:
    case PartField::section_3_length:
      out.write("the backup header's length of section ");
      out.write_decimal(field == PartField::section_1_length   ? 1
                        : field == PartField::section_2_length ? 2
                                                               : 3);
      return;
    case PartField::backup_type:
      out.write("the backup's type");
      return;
    case PartField::memory_address:
      out.write("the backup's memory address");
      return;
    case PartField::section_1_length_word:
    case PartField::section_2_length_word:
    case PartField::section_3_length_word:
    case PartField::section_1_data:
    case PartField::section_2_data:
    case PartField::section_3_data: {
      // Needs the six section enumerators to follow one another as length word, data, length word,
      // data and so on. section_2_data is then 3 past the first: 3 / 2 + 1 gives section 2, and
      // the odd distance means the data, not the length word. Reordering PartField would break
      // this without a compile error.
      const int from_first =
          static_cast<int>(field) - static_cast<int>(PartField::section_1_length_word);
      say(out, "section ", static_cast<std::uint64_t>(from_first / 2 + 1));
      if (from_first % 2 == 0) out.write("'s length word");
      return;
    }
    case PartField::data_section:
      out.write("the data section");
      return;
    case PartField::file_checksum:
      out.write("the file checksum");
      return;
  }
}

// "before the name length", "after 3 of the 86 bytes of the data".
void write_where_it_ends(OutputBuffer& out, const groupfile::Fault& fault) {
  // For the two kinds of fault that say where something ends, `other` holds a PartField, `found`
  // how many bytes of that field are there and `required` how many it should have. With none
  // there, "before" the field reads better than "after 0 of".
  const auto field = static_cast<PartField>(fault.other);
  if (fault.found == 0) {
    out.write("before ");
  } else {
    say(out, "after ", fault.found, " of the ", fault.required, " bytes of ");
  }
  write_part_field(out, field);
}

// Meant for cut_short and file_ends only; a kind other than file_ends reads as the data section
// ending.
std::string_view what_ends(const groupfile::Fault& fault) {
  return fault.kind == FaultKind::file_ends ? "file ends " : "data section ends ";
}

// "offset 75: file ends in variable 1 \"hello\", after 3 of the 86 bytes
// of the data": all that is shown of an entry that is not whole.
void write_cut_entry(OutputBuffer& out, const groupfile::VariableEntry& entry,
                     const groupfile::Fault& cut) {
  say(out, "  offset ", cut.offset, ": ", what_ends(cut), "in variable ", entry.number);
  const auto field = static_cast<PartField>(cut.other);
  // Its name is known once the field after it is reached.
  if (field == PartField::data_length_copy || field == PartField::data) {
    out.write(' ');
    write_quoted(out, entry.name);
  }
  out.write(", ");
  write_where_it_ends(out, cut);
  out.write('\n');
  for (const groupfile::Fault& fault : entry.faults) {
    // The cut is told from the other faults by address, so `cut` must be the element of
    // entry.faults itself. A copy would be reported a second time here.
    if (&fault != &cut) write_fault_line(out, fault, 4);
  }
}

// ": a gzip file; unpack it first", where the first bytes tell what a file
// that is no link file is.
void write_foreign_file(OutputBuffer& out, const groupfile::ForeignFile& foreign) {
  // Adds to the words "not a TI-85 link file" that write_file_heading has just written; with no
  // description the heading stays as it is.
  if (foreign.description.empty()) return;
  if (foreign.after_byte_order_mark) {
    out.write(": a UTF-8 byte-order mark before the signature of ");
  } else {
    out.write(": ");
  }
  out.write(groupfile::indefinite_article(foreign.description));
  out.write(' ');
  out.write(foreign.description);
  if (foreign.archive) out.write("; unpack it first");
}

// "TI-86 link file", "TI flash file for the TI-73"
void write_other_calculator(OutputBuffer& out, const groupfile::OtherCalculator& other) {
  // Without a description the signature itself is all there is to show, and it is quoted and
  // escaped because its bytes come from the file. Further down, a device's name is preferred to
  // its number, and the number appears only when the reader has one.
  if (other.description.empty()) {
    out.write("link file of another calculator (signature ");
    write_quoted(out, {reinterpret_cast<const std::uint8_t*>(other.signature.data()),
                       other.signature.size()});
    out.write(")");
    return;
  }
  out.write(other.description);
  if (!other.flash_device.empty()) {
    out.write(" for the ");
    out.write(other.flash_device);
  } else if (other.device) {
    out.write(" for device ");
    out.write_hex(*other.device, 2);
  }
}

}  // namespace

void write_count(OutputBuffer& out, std::size_t count, std::string_view singular,
                 std::string_view plural) {
  // Only 1 takes the singular, so zero reads "0 bytes".
  out.write_decimal(count);
  out.write(' ');
  out.write(count == 1 ? singular : plural);
}

void write_escaped(OutputBuffer& out, Bytes bytes) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  // Printable bytes are gathered into runs and written in one piece; run_start is the first byte
  // not yet written. For 41 42 0A 43 the loop writes "AB" and \x0A and sets run_start to 3, and
  // the write after the loop puts out the final "C". Without that last write, text after the last
  // escape would be lost.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (shown_as_is(bytes[i])) continue;
    out.write({reinterpret_cast<const char*>(bytes.data()) + run_start, i - run_start});
    // Four characters with no terminating zero, so sizeof is exactly the number to write.
    const char escape[] = {'\\', 'x', kDigits[bytes[i] >> 4], kDigits[bytes[i] & 0xF]};
    out.write({escape, sizeof escape});
    run_start = i + 1;
  }
  out.write({reinterpret_cast<const char*>(bytes.data()) + run_start, bytes.size() - run_start});
}

void write_file_name(OutputBuffer& out, std::string_view name) {
  // Goes by units from terminal_unit, not by bytes, because a unit can be longer than one byte: a
  // control is escaped over its whole length, other units pass unchanged. The loop ends only if
  // each unit is at least one byte long.
  for (std::size_t at = 0; at < name.size();) {
    const TerminalUnit unit = terminal_unit(name, at);
    const std::string_view bytes = name.substr(at, unit.length);
    if (unit.control) {
      write_escaped(out, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    } else {
      out.write(bytes);
    }
    at += unit.length;
  }
}

void write_object_path(OutputBuffer& out, std::string_view path, Bytes name,
                       std::string_view suffix) {
  // The directory is what remains after counting back from the end, so `path` must end in `name`
  // and then `suffix`; a shorter path would make the subtraction wrap. "out/hello.obj" has 13
  // bytes: 13 - 5 - 4 leaves "out/".
  write_file_name(out, path.substr(0, path.size() - name.size() - suffix.size()));
  write_escaped(out, name);
  out.write(suffix);
}

void write_flag_meaning(OutputBuffer& out, std::uint8_t flag_byte) {
  // The library value is compared as a whole byte and must come first, because the tests below
  // would read its single bits as features.
  if (flag_byte == keywords::kLibraryFlagByte) {
    out.write("library");
    return;
  }
  // These bits work in reverse: a cleared bit means the feature is there. With all three set the
  // program is plain, and with only the start-up bit cleared the text is "ZShell 4.0 program run
  // at start-up".
  const bool veltrix = (flag_byte & keywords::kVeltrixBit) == 0;
  const bool startup = (flag_byte & keywords::kStartupBit) == 0;
  const bool shutdown = (flag_byte & keywords::kShutdownBit) == 0;
  if (!veltrix && !startup && !shutdown) {
    out.write("plain ZShell 4.0 program");
    return;
  }
  out.write(veltrix ? "Veltrix-enhanced program" : "ZShell 4.0 program");
  if (startup || shutdown) out.write(" run at ");
  if (startup) out.write("start-up");
  if (startup && shutdown) out.write(" and ");
  if (shutdown) out.write("shut-down");
}

// `found` and `required` are mostly what the file says against what it should say, but `other`
// changes its meaning with the kind: an offset for the data lengths, a type byte for a type's data
// length, a section number for a backup, a PartField where something ends. A new kind needs its
// own case, since the switch has no default and would write only the offset. No line end is
// written; the caller adds it.
void write_fault(OutputBuffer& out, const groupfile::Fault& fault) {
  say(out, "offset ", fault.offset, ": ");
  const auto plural = [](std::uint32_t count) { return count == 1 ? " byte" : " bytes"; };
  switch (fault.kind) {
    case FaultKind::file_too_short:
      say(out, "file ends after ", fault.found, plural(fault.found),
          ", a TI-85 link file holds at least ", fault.required);
      break;
    case FaultKind::file_too_large:
      say(out, "file runs past ", fault.required, plural(fault.required),
          ", the most a TI-85 link file holds");
      break;
    case FaultKind::signature_bytes:
      out.write("signature bytes ");
      write_three_bytes(out, fault.found);
      out.write(", a TI-85 file has ");
      write_three_bytes(out, fault.required);
      break;
    case FaultKind::data_section_length:
      say(out, "data-section length ", fault.found, ", file holds ", fault.required,
          plural(fault.required), " between header and checksum");
      break;
    case FaultKind::file_checksum:
      say(out, "file checksum ", Hex{fault.found, 4}, ", data section sums to ",
          Hex{fault.required, 4});
      break;
    case FaultKind::bytes_after_checksum:
      say(out, fault.found, plural(fault.found), " after the file checksum");
      break;
    case FaultKind::text_mode_transfer:
      // The sentence is built in two steps to suit the count: 1 gives "before the line feed", 3
      // gives "before each of the 3 line feeds".
      say(out, "a carriage return before ", fault.found == 1 ? "the line feed" : "each of the ");
      if (fault.found != 1) say(out, fault.found, " line feeds");
      out.write(
          ", as a text-mode transfer (LF to CR LF) puts them; the file is read, and its offsets "
          "given, without them");
      break;
    case FaultKind::cut_short:
    case FaultKind::file_ends:
      out.write(what_ends(fault));
      write_where_it_ends(out, fault);
      break;
    case FaultKind::entry_header_length:
      say(out, "entry-header length ", fault.found, ", the name length calls for ", fault.required);
      break;
    case FaultKind::name_against_header:
      say(out, "name length ", fault.found, ", the entry-header length calls for ", fault.required);
      break;
    case FaultKind::name_length:
      say(out, "name length ", fault.found, ", a TI-85 name has 1 to ", fault.required, " bytes");
      break;
    case FaultKind::data_length:
      // Here the copy and the end of the entry agree with each other against the first length, so
      // the first is reported as wrong. The next case is the reverse, and `other` is then the
      // offset of the first length.
      say(out, "data length ", fault.found, ", its copy at offset ", fault.other,
          " and the entry's end say ", fault.required);
      break;
    case FaultKind::data_length_copy:
      say(out, "repeated data length ", fault.found, ", the data length at offset ", fault.other,
          " is ", fault.required);
      break;
    case FaultKind::unknown_type:
      say(out, "type ", Hex{fault.found, 2}, " is no TI-85 variable type");
      break;
    case FaultKind::type_data_length:
    case FaultKind::data_too_short:
      out.write("type ");
      write_type_and_byte(out, static_cast<std::uint8_t>(fault.other));
      say(out, fault.kind == FaultKind::data_too_short ? " holds at least " : " holds ",
          fault.required, plural(fault.required), " of data, data length ", fault.found);
      break;
    case FaultKind::length_word:
      write_type(out, static_cast<std::uint8_t>(fault.other));
      say(out, " length ", fault.found, ", the data length calls for ", fault.required);
      break;
    case FaultKind::shell_program_type:
      out.write("type ");
      write_type_and_byte(out, static_cast<std::uint8_t>(fault.found));
      out.write(" holds a shell program, which the shells load from a ");
      write_type_and_byte(out, static_cast<std::uint8_t>(fault.required));
      out.write(" only");
      break;
    case FaultKind::empty_object:
      out.write("shell program with an empty object, not even the title's zero byte");
      break;
    case FaultKind::title_length:
      // `other` is a yes-or-no mark for this kind: when it is not zero the object has no zero byte
      // at all, so there is no expected length to give and `required` is left out.
      if (fault.other != 0) {
        say(out, "title length ", fault.found, ", the object holds no zero byte to end a title");
      } else {
        say(out, "title length ", fault.found, ", the object's first zero byte follows ",
            fault.required, plural(fault.required));
      }
      break;
    case FaultKind::check_byte:
      say(out, "check byte ", Hex{fault.found, 2}, ", title length and object sum to ",
          Hex{fault.required, 2});
      break;
    case FaultKind::backup_header_length:
      say(out, "backup header length ", fault.found, ", a TI-85 backup's is ", fault.required);
      break;
    case FaultKind::backup_section_length:
      say(out, "the backup header's length of section ", fault.other, " is ", fault.found,
          ", the section's length word and what follows it say ", fault.required);
      break;
    case FaultKind::backup_length_word:
      say(out, "section ", fault.other, "'s length word ", fault.found,
          ", the backup header's length of it is ", fault.required);
      break;
    case FaultKind::bytes_after_sections:
      say(out, fault.found, plural(fault.found), " after the backup's third section");
      break;
  }
}

void write_file_heading(OutputBuffer& out, std::string_view file_name,
                        const groupfile::LinkFileReading& reading) {
  write_file_name(out, file_name);
  out.write(": ");
  // The first two kinds return early: a file that is not for the TI-85 gets no checksum, comment
  // or fault count. The last two go on to the lines below the switch.
  switch (reading.kind) {
    case LinkFileKind::not_link_file:
      out.write("not a TI-85 link file");
      write_foreign_file(out, reading.foreign);
      out.write('\n');
      for (const groupfile::Fault& fault : reading.faults) write_fault_line(out, fault, 2);
      return;
    case LinkFileKind::other_calculator:
      write_other_calculator(out, reading.other_calculator);
      out.write(", not a TI-85 file\n");
      return;
    case LinkFileKind::ti85_backup:
      out.write("TI-85 backup");
      break;
    case LinkFileKind::ti85:
      out.write("TI-85 link file, ");
      write_count(out, reading.variable_count, "variable", "variables");
      break;
  }
  if (reading.has_checksum) {
    out.write(reading.stored_checksum == reading.computed_checksum ? ", checksum ok"
                                                                   : ", checksum bad");
  } else {
    // Cut off, maybe before the header is whole.
    out.write(", checksum cut off");
  }
  // The count is taken from the reading, so it can stand in the heading before the faults are
  // listed. Only the faults in reading.faults follow here; write_file_closing lists the closing
  // ones.
  if (reading.fault_count > 0) {
    out.write(", ");
    write_count(out, reading.fault_count, "fault", "faults");
  }
  out.write('\n');
  if (!reading.comment.empty()) {
    // The comment ends at its first zero byte; what follows is padding
    // (zeros, or what the writer's buffer held).
    Bytes comment = reading.comment;
    // With no zero byte, find returns the end and the whole field is shown. A field that starts
    // with a zero byte still gets its line, as an empty pair of quotes.
    comment = comment.first(
        static_cast<std::size_t>(std::find(comment.begin(), comment.end(), 0) - comment.begin()));
    out.write("  comment ");
    write_quoted(out, comment);
    out.write('\n');
  }
  for (const groupfile::Fault& fault : reading.faults) write_fault_line(out, fault, 2);
}

void write_backup(OutputBuffer& out, const groupfile::Backup& backup) {
  // A header not whole shows nothing but where it ends.
  if (!backup.header_whole) {
    for (const groupfile::Fault& fault : backup.faults) write_fault_line(out, fault, 2);
    return;
  }
  out.write("  backup, memory address ");
  out.write_hex(backup.memory_address, 4);
  // Only the first section_count sections are listed. The colon comes with the first and commas
  // with the rest, so a backup with no section ends after the address.
  for (std::size_t i = 0; i < backup.section_count; ++i) {
    say(out, i == 0 ? ": " : ", ", "section ", static_cast<std::uint64_t>(i + 1), " of ");
    write_count(out, backup.sections[i].length, "byte", "bytes");
  }
  out.write('\n');
  for (const groupfile::Fault& fault : backup.faults) write_fault_line(out, fault, 4);
}

// Walks the file with a cursor of its own before any line is written, because the widest name may
// be the last. The widths start from the defaults in ListingColumns, so they can only grow.
ListingColumns listing_columns(Bytes bytes, const groupfile::LinkFileReading& reading) {
  ListingColumns columns;
  for (groupfile::EntryCursor cursor(bytes, reading); const auto entry = cursor.next();) {
    // A cut entry is written by write_cut_entry, which has no columns; its unfinished fields must
    // not widen those of the others.
    if (entry->cut() != nullptr) continue;
    columns.name_width = std::max(columns.name_width, listed_name_width(entry->name));
    columns.type_width = std::max(columns.type_width, type_width(entry->type));
  }
  return columns;
}

void write_variable(OutputBuffer& out, const groupfile::VariableEntry& entry,
                    const ListingColumns& columns) {
  if (const groupfile::Fault* cut = entry.cut()) {
    write_cut_entry(out, entry, *cut);
    return;
  }
  out.write("  ");
  write_listed_name(out, entry.name);
  const std::size_t name_width = listed_name_width(entry.name);
  // The widths are unsigned, so the comparison keeps a name wider than its column from wrapping to
  // a huge count; this can happen when the caller passes the default columns. "hello" in a column
  // of 8 gets 3 + 2 = 5 spaces.
  write_spaces(out, (name_width < columns.name_width ? columns.name_width - name_width : 0) + 2);
  const std::size_t type_width = write_type(out, entry.type);
  write_spaces(out, (type_width < columns.type_width ? columns.type_width - type_width : 0) + 1);
  const std::size_t size_width = decimal_length(entry.data_length);
  // With the type's padding this sets the number flush right: after "string" come 12 - 6 + 1 = 7
  // spaces, then 5 - 2 = 3 more before 86.
  write_spaces(out, size_width < kSizeColumn ? kSizeColumn - size_width : 0);
  out.write_decimal(entry.data_length);
  out.write(entry.data_length == 1 ? " byte" : " bytes");
  // What follows stands in one column, after "byte" as after "bytes".
  const std::size_t gap = entry.data_length == 1 ? 3 : 2;
  // Tested before is_string, because a string can hold a shell program; its title and check byte
  // say more than its first raw bytes.
  if (entry.shell_program) {
    write_spaces(out, gap);
    write_shell_program(out, *entry.shell_program);
  } else if (entry.is_string()) {
    write_spaces(out, gap);
    write_other_string(out, entry.string_content);
  }
  out.write('\n');
  for (const groupfile::Fault& fault : entry.faults) write_fault_line(out, fault, 4);
  // The note is given only when a zero byte ends the title. Without one, the shell-program text on
  // the line above already says so.
  if (entry.shell_program && entry.shell_program->title_ends_at_zero &&
      !groupfile::title_is_text(entry.shell_program->title())) {
    write_title_note(out, entry.shell_program->title());
  }
}

// Whether the note is due is for the caller to decide, as write_variable does with title_is_text;
// nothing is tested here but whether the title is empty.
void write_title_note(OutputBuffer& out, Bytes title) {
  out.write("    the title ");
  if (title.empty()) {
    out.write("is empty");
  } else {
    write_quoted(out, title);
    out.write(" is not text");
  }
  out.write("; a ZShell program starts with its title and a zero byte (defm \"Title\", 0)\n");
}

void write_file_closing(OutputBuffer& out, const groupfile::LinkFileReading& reading) {
  if (const auto& padding = reading.padding; padding && padding->end_of_file_mark()) {
    // Offset plus length is the size the padding brings the file to: 107 bytes of padding from
    // offset 149 make 256.
    say(out, "  0x1A after the file checksum, to ",
        static_cast<std::uint64_t>(padding->offset + padding->length),
        " bytes: the end of a file to DOS and CP/M\n");
  } else if (padding) {
    out.write("  padded with ");
    write_count(out, padding->length, "byte", "bytes");
    out.write(padding->has_end_of_text_marks && padding->has_zero_bytes ? " of 0x1A and 0x00"
              : padding->has_end_of_text_marks                          ? " of 0x1A"
                                                                        : " of 0x00");
    say(out, " after the file checksum, to ",
        static_cast<std::uint64_t>(padding->offset + padding->length), " bytes\n");
  }
  for (const groupfile::Fault& fault : reading.closing_faults) write_fault_line(out, fault, 2);
}

CopySuffix copy_suffix(unsigned copy) {
  CopySuffix suffix{};
  if (copy >= 2) {
    suffix.text[suffix.length++] = '-';
    // Four bytes are held back for ".obj" and one went to the dash, which leaves 11 of the 16 for
    // digits; a 32-bit number needs at most 10. A longer object suffix would need more held back.
    // Copy 12 gives "-12" with length 3, and the loop below brings it to "-12.obj". A copy of 0 or
    // 1 skips this and gets the bare suffix.
    const auto end = std::to_chars(suffix.text + 1, suffix.text + sizeof suffix.text - 4, copy);
    suffix.length = static_cast<std::size_t>(end.ptr - suffix.text);
  }
  for (const char c : kObjectSuffix) suffix.text[suffix.length++] = c;
  return suffix;
}

void write_extracted(OutputBuffer& out, std::string_view path,
                     const groupfile::ShellProgram& program, Bytes name,
                     runtime::CommandShell shell, unsigned copy, std::string_view taken) {
  out.write("    wrote ");
  // Kept in a named variable because view() points into it, and path_word uses that view until the
  // path is written.
  const CopySuffix suffix = copy_suffix(copy);
  // Counts back from the end, so `path` must have been built with the same copy number.
  // "out/hello-2.obj" has 15 bytes: 15 - 5 - 6 leaves "out/".
  const std::string_view directory = path.substr(0, path.size() - name.size() - suffix.length);
  const CommandWord path_word{directory, name, suffix.view()};
  if (shell_carries(path_word, shell)) {
    write_command_word(out, path_word, shell);
  } else {
    // The path is shown here to be read, not to be pasted: the directory as the user gave it, the
    // name escaped as bytes from a file.
    write_file_name(out, directory);
    write_escaped(out, name);
    out.write(suffix.view());
    out.write(" (a path no command can carry)");
  }
  if (copy >= 2) {
    // NAME.obj is the one vxpack reads: that name is taken.
    out.write(" (");
    write_object_path(out, taken, name);
    out.write(" holds an object written before)");
  }
  // vxpack names a variable only as the calculator takes it.
  if (!groupfile::variable_name_fits(name.size())) {
    out.write(", packed again under a name of 1 to 8 bytes by: vxpack NAME");
  } else if (!vxpack_takes_name(name, shell)) {
    // The length is right but this shell, or vxpack itself, cannot take the name, so NAME again
    // stands for one the user picks.
    out.write(", packed again under a name a command can give vxpack by: vxpack NAME");
  } else {
    if (copy >= 2) {
      // vxpack looks for NAME.obj, and here that file holds the other object. Packing this one
      // under its own name means giving it that file name in a directory where it does not clash.
      out.write(", packed again as ");
      write_escaped(out, name);
      out.write(kObjectSuffix);
      out.write(" in a directory of its own by: vxpack ");
    } else {
      out.write(", packed again by: vxpack ");
    }
    // A name vxpack would take for an option goes as a path: ./-h. Those two
    // bytes are ours, but plain ASCII, as a directory the user gave may be.
    const bool option_like = !name.empty() && name[0] == '-';
    // The suffix is left empty because the command gives vxpack the variable's name, not the
    // file's.
    write_command_word(out, {option_like ? "./" : "", name, {}}, shell);
  }
  // Added after each of the three endings above, even where NAME is only a placeholder, because
  // packing again without the keywords would not give the same flag byte. Where there are none to
  // add, the line ends at the name.
  const std::string_view keywords = keywords::keywords_for(program.flag_byte);
  if (!keywords.empty()) {
    out.write(' ');
    out.write(keywords);
  }
  out.write('\n');
}

}  // namespace vxpack::vxinfo
