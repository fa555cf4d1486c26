#include "vxinfo/report.h"

#include <algorithm>

#include "keywords/keywords.h"

namespace vxpack::vxinfo {

namespace {

using groupfile::Bytes;
using groupfile::FaultKind;
using groupfile::LinkFileKind;

constexpr std::size_t kNameColumn = 8;
constexpr std::size_t kTypeColumn = 12;
constexpr std::size_t kSizeColumn = 5;
// Of a string that is no shell program, this many bytes are shown.
constexpr std::size_t kShownStringBytes = 24;

bool shown_as_is(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\'; }

std::size_t escaped_length(Bytes bytes) {
  std::size_t length = 0;
  for (const std::uint8_t byte : bytes) length += shown_as_is(byte) ? 1 : 4;
  return length;
}

void write_spaces(OutputBuffer& out, std::size_t count) {
  constexpr std::string_view kSpaces = "                                ";
  while (count > 0) {
    const std::size_t taken = count < kSpaces.size() ? count : kSpaces.size();
    out.write(kSpaces.substr(0, taken));
    count -= taken;
  }
}

std::size_t decimal_length(std::uint64_t number) {
  std::size_t length = 1;
  while (number >= 10) {
    number /= 10;
    ++length;
  }
  return length;
}

void write_count(OutputBuffer& out, std::size_t count, std::string_view singular, std::string_view plural) {
  out.write_decimal(count);
  out.write(' ');
  out.write(count == 1 ? singular : plural);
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
  return 9;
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
  for (int shift = 16; shift >= 0; shift -= 8) {
    const unsigned byte = packed >> shift & 0xFF;
    out.write(kDigits[byte >> 4]);
    out.write(kDigits[byte & 0xF]);
    if (shift > 0) out.write(' ');
  }
}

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

void write_other_string(OutputBuffer& out, Bytes content) {
  out.write("text ");
  write_quoted(out, content.first(content.size() < kShownStringBytes ? content.size() : kShownStringBytes));
  if (content.size() > kShownStringBytes) out.write("...");
}

void write_fault_line(OutputBuffer& out, const groupfile::Fault& fault, std::size_t indent) {
  write_spaces(out, indent);
  write_fault(out, fault);
  out.write('\n');
}

}  // namespace

void write_escaped(OutputBuffer& out, Bytes bytes) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (shown_as_is(bytes[i])) continue;
    out.write({reinterpret_cast<const char*>(bytes.data()) + run_start, i - run_start});
    const char escape[] = {'\\', 'x', kDigits[bytes[i] >> 4], kDigits[bytes[i] & 0xF]};
    out.write({escape, sizeof escape});
    run_start = i + 1;
  }
  out.write({reinterpret_cast<const char*>(bytes.data()) + run_start, bytes.size() - run_start});
}

void write_file_name(OutputBuffer& out, std::string_view name) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char c : name) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) {
      const char escape[] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
      out.write({escape, sizeof escape});
    } else {
      out.write(c);
    }
  }
}

void write_flag_meaning(OutputBuffer& out, std::uint8_t flag_byte) {
  if (flag_byte == keywords::kLibraryFlagByte) {
    out.write("library");
    return;
  }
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

void write_fault(OutputBuffer& out, const groupfile::Fault& fault) {
  out.write("offset ");
  out.write_decimal(fault.offset);
  out.write(": ");
  switch (fault.kind) {
    case FaultKind::file_too_short:
      out.write("file ends after ");
      write_count(out, fault.found, "byte", "bytes");
      out.write(", a TI-85 link file holds at least ");
      out.write_decimal(fault.required);
      break;
    case FaultKind::file_too_large:
      out.write("file runs past ");
      write_count(out, fault.required, "byte", "bytes");
      out.write(", the most a TI-85 link file holds");
      break;
    case FaultKind::signature_bytes:
      out.write("signature bytes ");
      write_three_bytes(out, fault.found);
      out.write(", a TI-85 file has ");
      write_three_bytes(out, fault.required);
      break;
    case FaultKind::data_section_length:
      out.write("data-section length ");
      out.write_decimal(fault.found);
      out.write(", file holds ");
      write_count(out, fault.required, "byte", "bytes");
      out.write(" between header and checksum");
      break;
    case FaultKind::file_checksum:
      out.write("file checksum ");
      out.write_hex(fault.found, 4);
      out.write(", data section sums to ");
      out.write_hex(fault.required, 4);
      break;
    case FaultKind::entry_cut_short:
      out.write("entry cut short, ");
      write_count(out, fault.required, "byte", "bytes");
      out.write(" wanted, the data section has ");
      out.write_decimal(fault.found);
      out.write(" left");
      break;
    case FaultKind::entry_header_length:
      out.write("entry-header length ");
      out.write_decimal(fault.found);
      out.write(", the name length calls for ");
      out.write_decimal(fault.required);
      break;
    case FaultKind::name_against_header:
      out.write("name length ");
      out.write_decimal(fault.found);
      out.write(", the entry-header length calls for ");
      out.write_decimal(fault.required);
      break;
    case FaultKind::name_length:
      out.write("name length ");
      out.write_decimal(fault.found);
      out.write(", a TI-85 name has 1 to ");
      out.write_decimal(fault.required);
      out.write(" bytes");
      break;
    case FaultKind::data_length:
      out.write("data length ");
      out.write_decimal(fault.found);
      out.write(", its copy at offset ");
      out.write_decimal(fault.other);
      out.write(" and the entry's end say ");
      out.write_decimal(fault.required);
      break;
    case FaultKind::data_length_copy:
      out.write("repeated data length ");
      out.write_decimal(fault.found);
      out.write(", the data length at offset ");
      out.write_decimal(fault.other);
      out.write(" is ");
      out.write_decimal(fault.required);
      break;
    case FaultKind::unknown_type:
      out.write("type ");
      out.write_hex(fault.found, 2);
      out.write(" is no TI-85 variable type");
      break;
    case FaultKind::type_data_length:
    case FaultKind::data_too_short:
      out.write("type ");
      write_type_and_byte(out, static_cast<std::uint8_t>(fault.other));
      out.write(fault.kind == FaultKind::data_too_short ? " holds at least " : " holds ");
      write_count(out, fault.required, "byte", "bytes");
      out.write(" of data, data length ");
      out.write_decimal(fault.found);
      break;
    case FaultKind::length_word:
      write_type(out, static_cast<std::uint8_t>(fault.other));
      out.write(" length ");
      out.write_decimal(fault.found);
      out.write(", the data length calls for ");
      out.write_decimal(fault.required);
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
      out.write("title length ");
      out.write_decimal(fault.found);
      if (fault.other != 0) {
        out.write(", the object holds no zero byte to end a title");
      } else {
        out.write(", the object's first zero byte follows ");
        write_count(out, fault.required, "byte", "bytes");
      }
      break;
    case FaultKind::check_byte:
      out.write("check byte ");
      out.write_hex(fault.found, 2);
      out.write(", title length and object sum to ");
      out.write_hex(fault.required, 2);
      break;
  }
}

void write_file_heading(OutputBuffer& out, std::string_view file_name,
                        const groupfile::LinkFileReading& reading) {
  write_file_name(out, file_name);
  out.write(": ");
  switch (reading.kind) {
    case LinkFileKind::not_link_file:
      out.write("not a TI-85 link file\n");
      return;
    case LinkFileKind::other_calculator:
      if (reading.other_calculator.name.empty()) {
        out.write("link file of another calculator (signature ");
        write_quoted(out, {reinterpret_cast<const std::uint8_t*>(reading.other_calculator.signature.data()),
                           reading.other_calculator.signature.size()});
        out.write("), not a TI-85 file\n");
      } else {
        out.write(reading.other_calculator.name);
        out.write(" link file, not a TI-85 file\n");
      }
      return;
    case LinkFileKind::ti85_backup:
      out.write("TI-85 backup");
      break;
    case LinkFileKind::ti85:
      out.write("TI-85 link file, ");
      write_count(out, reading.variable_count, "variable", "variables");
      break;
  }
  if (reading.data_section_end != 0) {
    out.write(reading.stored_checksum == reading.computed_checksum ? ", checksum ok" : ", checksum bad");
  }
  if (reading.fault_count > 0) {
    out.write(", ");
    write_count(out, reading.fault_count, "fault", "faults");
  }
  out.write('\n');
  if (!reading.comment.empty()) {
    // The comment ends at its first zero byte; what follows is padding
    // (zeros, or what the writer's buffer held).
    Bytes comment = reading.comment;
    comment = comment.first(static_cast<std::size_t>(std::find(comment.begin(), comment.end(), 0) - comment.begin()));
    out.write("  comment ");
    write_quoted(out, comment);
    out.write('\n');
  }
  for (const groupfile::Fault& fault : reading.faults) write_fault_line(out, fault, 2);
}

void write_variable(OutputBuffer& out, const groupfile::VariableEntry& entry) {
  out.write("  ");
  write_escaped(out, entry.name);
  const std::size_t name_width = escaped_length(entry.name);
  write_spaces(out, (name_width < kNameColumn ? kNameColumn - name_width : 0) + 2);
  const std::size_t type_width = write_type(out, entry.type);
  write_spaces(out, (type_width < kTypeColumn ? kTypeColumn - type_width : 0) + 1);
  const std::size_t size_width = decimal_length(entry.data_length);
  write_spaces(out, size_width < kSizeColumn ? kSizeColumn - size_width : 0);
  out.write_decimal(entry.data_length);
  out.write(entry.data_length == 1 ? " byte " : " bytes");
  if (entry.shell_program) {
    out.write("  ");
    write_shell_program(out, *entry.shell_program);
  } else if (entry.is_string() && entry.data.size() == entry.data_length) {
    out.write("  ");
    write_other_string(out, entry.string_content);
  }
  out.write('\n');
  for (const groupfile::Fault& fault : entry.faults) write_fault_line(out, fault, 4);
}

void write_extracted(OutputBuffer& out, std::string_view path, const groupfile::ShellProgram& program,
                     Bytes name) {
  out.write("    wrote ");
  write_file_name(out, path);
  out.write(", packed again by: vxpack ");
  write_escaped(out, name);
  const std::string_view keywords = keywords::keywords_for(program.flag_byte);
  if (!keywords.empty()) {
    out.write(' ');
    out.write(keywords);
  }
  out.write('\n');
}

}  // namespace vxpack::vxinfo
