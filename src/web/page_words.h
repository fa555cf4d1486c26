// What the page says in its own words where the programs' lines are made
// for a command line: whether a name can be given to vxpack, and a verdict
// on a link file a student reads at a glance. Pure code: the words go into
// a buffer, from the same rules and the same reading the programs use.
#pragma once

#include <string_view>

#include "groupfile/link_file_reader.h"
#include "runtime/console/output_buffer.h"

namespace vxpack::web {

using runtime::OutputBuffer;

// What is wrong with a name typed into the page, for vxpack. `empty` and
// `blank` are names no command can give vxpack (it takes its words at
// blanks, and none is empty), which the page refuses itself; the others
// vxpack refuses, and the page says what to type.
enum class NameProblem {
  none,
  empty,
  blank,                    // a byte vxpack splits words at: a blank, a tab, a control byte
  nothing_after_directory,  // "out/": the variable's name would be empty
  length,                   // a variable's name of more than 8 bytes
};

// `name` is zero-terminated, as a command line's words are.
NameProblem name_problem(std::string_view name);

// Why the page or vxpack refuses `name`, and what to type instead: one
// line, without its end. For a name vxpack takes, what becomes of its
// directory part, if it has one.
void write_name_reason(OutputBuffer& out, std::string_view name, NameProblem problem);

// A link file at a glance.
enum class Verdict {
  sound,         // a TI-85 file with no fault: vxinfo's status 0
  damaged,       // a TI-85 file with faults
  not_for_ti85,  // another calculator's file, or no link file at all
};

// "Sound: 1 shell program, ready to send." / "Damaged: checksum bad, 2
// faults; do not send it.": the verdict on the file of `bytes`, as
// read_link_file reads it, without a line end.
Verdict write_verdict(OutputBuffer& out, groupfile::Bytes bytes);

// What an object is by its first bytes.
enum class ObjectKind {
  program,       // nothing known: an assembled program, as far as they tell
  link_file,     // a link file of TI's calculators
  other_format,  // an image, an archive, a program for the computer, ...
};

// "a PNG image", "an ELF executable": what an object starting with `head`
// is, where its first bytes say so, with its article; nothing where they
// do not.
ObjectKind write_known_format(OutputBuffer& out, groupfile::Bytes head);

}  // namespace vxpack::web
