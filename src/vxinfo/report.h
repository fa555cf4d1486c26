// vxinfo's report: one block per file, its heading line, then a line per
// variable (or the backup's line), each fault on a line of its own under
// what it belongs to, then what follows the file checksum. Pure code: it
// writes text into a buffer and nothing else.
//
//   hello.85g: TI-85 link file, 1 variable, checksum ok
//     comment "Machine code stored as a string.    VX 1.0"
//     hello     string          86 bytes  plain ZShell 4.0 program, title "Hello" ...
//
// A whole block:
//
//   write_file_heading(out, name, reading);
//   if (reading.backup) write_backup(out, *reading.backup);
//   const ListingColumns columns = listing_columns(bytes);
//   for (EntryCursor cursor(bytes); auto entry = cursor.next();) write_variable(out, *entry,
//   columns); write_file_closing(out, reading);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "groupfile/link_file_reader.h"
#include "runtime/console/output_buffer.h"
#include "runtime/process/command_line.h"

namespace vxpack::vxinfo {

using runtime::OutputBuffer;

// The file's line: its name, its kind, the number of variables, the
// checksum and the number of faults; then its comment and the faults of
// its frame.
void write_file_heading(OutputBuffer& out, std::string_view file_name,
                        const groupfile::LinkFileReading& reading);

// A backup's line, with the size of each section it holds, then its faults.
void write_backup(OutputBuffer& out, const groupfile::Backup& backup);

// The widths of a file's name and type columns: the widest name and type
// name shown among its variables, and at least 8 and 12.
struct ListingColumns {
  std::size_t name_width = 8;
  std::size_t type_width = 12;
};
ListingColumns listing_columns(groupfile::Bytes bytes, const groupfile::LinkFileReading& reading);

// One variable's line, then its faults; for an entry that the data section
// or the file ends in, one line that says where.
void write_variable(OutputBuffer& out, const groupfile::VariableEntry& entry,
                    const ListingColumns& columns = {});

// The note under a shell program whose title is empty or not text: its
// object most likely lacks the title, and starts with code.
void write_title_note(OutputBuffer& out, groupfile::Bytes title);

// What follows the variables: the padding after the file checksum, or the
// faults of the file's end.
void write_file_closing(OutputBuffer& out, const groupfile::LinkFileReading& reading);

// The line under a shell program that went to `path` (which ends in its
// variable's `name` and the object suffix), with the vxpack command for
// `shell` that packs it again with the same flag byte; in words instead,
// with the keywords, where no command can give vxpack this name. A
// `copy` of 2 or more: the path ends in NAME-COPY.obj instead, since
// `taken`, NAME.obj, holds an object written before; the line says so, and
// that vxpack packs it again under its own name.
void write_extracted(OutputBuffer& out, std::string_view path,
                     const groupfile::ShellProgram& program, groupfile::Bytes name,
                     runtime::CommandShell shell, unsigned copy = 1, std::string_view taken = {});

// "-2.obj": the end of the path of the `copy`th object of one name.
struct CopySuffix {
  char text[16];
  std::size_t length;
  std::string_view view() const { return {text, length}; }
};
CopySuffix copy_suffix(unsigned copy);

// "offset 147: file checksum 0x04CD, data section sums to 0x04CE": what was
// found against what the format requires.
void write_fault(OutputBuffer& out, const groupfile::Fault& fault);

// What a flag byte tells the shell: "plain ZShell 4.0 program", "library",
// "Veltrix-enhanced program run at start-up", ...
void write_flag_meaning(OutputBuffer& out, std::uint8_t flag_byte);

// "1 byte", "2 bytes": the count and the word for it.
void write_count(OutputBuffer& out, std::size_t count, std::string_view singular,
                 std::string_view plural);

// Bytes from a file: printable ASCII as it is, anything else (and the
// quote and the backslash) as \xNN, so that no byte of a file reaches a
// terminal as a control.
void write_escaped(OutputBuffer& out, groupfile::Bytes bytes);

// A name the user gave: shown as given, but for control bytes, as \xNN.
void write_file_name(OutputBuffer& out, std::string_view name);

// The path of an extracted object, which ends in the variable's name and
// the object suffix: the directory the user gave as a name the user gave,
// the variable's name as bytes from a file.
void write_object_path(OutputBuffer& out, std::string_view path, groupfile::Bytes name,
                       std::string_view suffix = groupfile::kObjectSuffix);

}  // namespace vxpack::vxinfo
