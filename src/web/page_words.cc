/*
 * Words the page's remarks on a typed name, a link file and an object. A name goes through
 * name_problem first, and write_name_reason then turns its result into a sentence, so the two must
 * be given the same name. write_verdict and write_known_format write their text and return the
 * matching enum value in one call. The functions keep no state between calls: the text goes to the
 * caller's buffer, which the caller flushes.
 */
#include "web/page_words.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "groupfile/file_kinds.h"
#include "groupfile/groupfile.h"
#include "runtime/text/arguments.h"
#include "runtime/text/path.h"
#include "vxinfo/report.h"

namespace vxpack::web {

namespace {

using groupfile::Bytes;

// A name as typed, in quotes; a control byte as \xNN, so that it shows.
void write_typed(OutputBuffer& out, std::string_view name) {
  out.write('"');
  vxinfo::write_file_name(out, name);
  out.write('"');
}

void write_with_article(OutputBuffer& out, std::string_view description) {
  out.write(groupfile::indefinite_article(description));
  out.write(' ');
  out.write(description);
}

// The name without the bytes vxpack splits words at, where that leaves a
// name vxpack takes; empty where it does not.
void write_without_blanks(OutputBuffer& out, std::string_view name) {
  // The bytes are counted before anything is written, so a suggestion appears whole or not at all:
  // "my prog" keeps 6 bytes and gives ", as myprog". The cast matters where char is signed: bytes
  // from 0x80 up would be negative there and be dropped as blanks.
  std::size_t kept = 0;
  for (const char c : name) kept += static_cast<unsigned char>(c) > 0x20 ? 1 : 0;
  if (!groupfile::variable_name_fits(kept) || name.find('/') != std::string_view::npos) return;
  out.write(", as ");
  for (const char c : name) {
    if (static_cast<unsigned char>(c) > 0x20) out.write(c);
  }
}

// The first 8 bytes of a longer name, not cutting a UTF-8 character.
std::string_view shortened(std::string_view name) {
  // `name` must be longer than the limit, since name[cut] is read. Seven ASCII letters and a
  // two-byte character make 9 bytes: name[8] is a continuation byte, so the cut moves back to 7
  // and the whole character goes.
  std::size_t cut = groupfile::kMaxVariableNameLength;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

}  // namespace

// The checks run from the whole name to its last component, and the first that fails decides. The
// length is that of the last component only: "out/hello" counts 5 bytes.
NameProblem name_problem(std::string_view name) {
  if (name.empty()) return NameProblem::empty;
  // vxpack's own split of a command line: the name is one word, whole.
  const char* const pieces[] = {name.data()};
  const runtime::Arguments words(pieces);
  // The count alone is not enough: "hello " also splits into one word, but that word differs from
  // what was typed.
  if (words.count() != 1 || words.word(1) != name) return NameProblem::blank;
  const std::string_view variable = runtime::last_component(name);
  if (variable.empty()) return NameProblem::nothing_after_directory;
  if (!groupfile::variable_name_fits(variable.size())) return NameProblem::length;
  return NameProblem::none;
}

void write_name_reason(OutputBuffer& out, std::string_view name, NameProblem problem) {
  const std::string_view variable = runtime::last_component(name);
  switch (problem) {
    case NameProblem::none:
      // vxpack writes the group file in that directory; the page offers it
      // as a download, which the browser saves where it saves them all.
      if (variable.size() == name.size()) return;
      // Reached only with a directory part: the last component is the tail of the name, so equal
      // sizes mean there is none.
      out.write("The page makes no folders: ");
      write_typed(out, runtime::directory_part(name));
      out.write(" is left out, and the download is ");
      vxinfo::write_file_name(out, variable);
      out.write(groupfile::kGroupFileSuffix);
      out.write('.');
      return;
    case NameProblem::empty:
      out.write("The name is empty: type the variable's name, 1 to 8 bytes, as hello.");
      return;
    case NameProblem::blank:
      write_typed(out, name);
      // A space is looked for first, so a name with both a space and a tab is said to hold a
      // blank.
      out.write(name.find(' ') != std::string_view::npos ? " holds a blank"
                                                         : " holds a tab or a control byte");
      out.write(", and vxpack takes a name as one word: type it without");
      // This may write nothing; the sentence then ends at "type it without" and the full stop.
      write_without_blanks(out, name);
      out.write('.');
      return;
    case NameProblem::nothing_after_directory:
      out.write("Nothing follows the last / of ");
      write_typed(out, name);
      out.write(": type the variable's name, 1 to 8 bytes, as hello.");
      return;
    case NameProblem::length:
      // Quotes the last component, not the whole name, because the limit applies to it alone: for
      // "out/helloworld" the line speaks of 10 bytes and suggests hellowor.
      write_typed(out, variable);
      out.write(" is ");
      vxinfo::write_count(out, variable.size(), "byte", "bytes");
      out.write(", and a TI-85 variable's name has 1 to 8: type a shorter one, as ");
      vxinfo::write_file_name(out, shortened(variable));
      out.write('.');
      return;
  }
}

// The kind of file is settled before its faults, so a fault count is told only of a TI-85 file.
// Each branch writes its full line and returns.
Verdict write_verdict(OutputBuffer& out, Bytes bytes) {
  const groupfile::LinkFileReading reading = groupfile::read_link_file(bytes);
  if (reading.kind == groupfile::LinkFileKind::other_calculator) {
    out.write("Not for the TI-85: ");
    if (reading.other_calculator.description.empty()) {
      out.write("the link file of another calculator");
    } else {
      write_with_article(out, reading.other_calculator.description);
    }
    out.write("; do not send it to a TI-85.");
    return Verdict::not_for_ti85;
  }
  if (reading.kind == groupfile::LinkFileKind::not_link_file) {
    out.write("Not a TI-85 link file: ");
    const std::string_view format = groupfile::describe_known_format(bytes);
    if (bytes.empty()) {
      out.write("the file is empty.");
    } else if (reading.faults.has(groupfile::FaultKind::file_too_large)) {
      // Size is tested before format, so an oversized image is reported as too large, not as an
      // image.
      out.write("it is larger than any TI-85 link file.");
    } else if (!format.empty()) {
      out.write("it is ");
      write_with_article(out, format);
      out.write('.');
    } else {
      out.write("its first bytes are not a link file's.");
    }
    return Verdict::not_for_ti85;
  }
  if (!reading.sound()) {
    out.write("Damaged: ");
    // A checksum that is cut off is reported as such and never compared; the two checksum remarks
    // exclude each other.
    if (!reading.has_checksum) {
      out.write("checksum cut off, ");
    } else if (reading.stored_checksum != reading.computed_checksum) {
      out.write("checksum bad, ");
    }
    vxinfo::write_count(out, reading.fault_count, "fault", "faults");
    out.write("; do not send it.");
    return Verdict::damaged;
  }
  out.write("Sound: ");
  // A backup is answered here, before the entries are walked and counted.
  if (reading.kind == groupfile::LinkFileKind::ti85_backup) {
    out.write("a TI-85 backup, ready to send.");
    return Verdict::sound;
  }
  std::size_t programs = 0;
  for (groupfile::EntryCursor cursor(bytes, reading); const auto entry = cursor.next();) {
    if (entry->shell_program) ++programs;
  }
  const std::size_t variables = reading.variable_count;
  // Must come before the comparison below: with no variable both counts are 0, and their being
  // equal would announce 0 shell programs as ready to send.
  if (variables == 0) {
    out.write("no variable in it, nothing to send.");
    return Verdict::sound;
  }
  if (programs == variables) {
    vxinfo::write_count(out, programs, "shell program", "shell programs");
  } else {
    // Mixed files name both counts: 3 variables with 1 program give "3 variables, 1 of them a
    // shell program, ready to send."
    vxinfo::write_count(out, variables, "variable", "variables");
    if (programs == 0) {
      out.write(", no shell program");
    } else {
      out.write(", ");
      out.write_decimal(programs);
      out.write(programs == 1 ? " of them a shell program" : " of them shell programs");
    }
  }
  out.write(", ready to send.");
  return Verdict::sound;
}

ObjectKind write_known_format(OutputBuffer& out, Bytes head) {
  const std::string_view format = groupfile::describe_known_format(head);
  if (format.empty()) return ObjectKind::program;
  write_with_article(out, format);
  // The length is clamped because `head` may be shorter than a signature. link_file is returned
  // only for a format already described above, so text has been written for it too.
  const std::string_view signature(reinterpret_cast<const char*>(head.data()),
                                   std::min(head.size(), groupfile::kTiSignatureLength));
  return groupfile::describe_ti_signature(signature).empty() ? ObjectKind::other_format
                                                             : ObjectKind::link_file;
}

}  // namespace vxpack::web
