// The line that follows a failure's message and says in plain words which
// file failed and why: "hello.obj.obj: no such file or directory". One
// table for every failure the run reports: the open of the object file,
// the create of the group file, and each code of the failure stop at its
// check site. Pure code: the line is built in fixed storage.
#pragma once

#include <optional>
#include <string_view>

#include "convert/convert.h"
#include "runtime/files/file_system.h"
#include "runtime/text/arguments.h"
#include "runtime/text/path.h"
#include "runtime/text/text_line.h"

namespace vxpack::convert {

// One line of text, names shown with the bytes that are not printable
// ASCII as \xNN.
using ReasonLine = runtime::TextLine;

// After "Error opening file": NAME.obj and the system's error of the open.
ReasonLine open_failure_reason(std::string_view base_name, int system_error);

// For a base name that ends in ".obj" or ".85g" and whose last component
// without it is a variable name the calculator takes: the line that says
// to give the name without the suffix, and the command to type, the other
// words kept: "hello.obj: give the name without .obj: vxpack hello vx".
std::optional<ReasonLine> suffix_reason(const runtime::Arguments& arguments);

// For a base name that starts with '-' and names no object: that vxpack has
// no such option, and how a program of that name is packed, the other
// words kept: "vxpack has no option -V (it has --help and --version); a
// program named -V is packed by vxpack ./-V".
std::optional<ReasonLine> option_reason(const runtime::Arguments& arguments);

// A file that may stand beside a missing NAME.obj, what was to become it:
// a linker's Intel HEX output under its own name, or a source not yet
// assembled.
struct ObjectForerunner {
  std::string_view suffix;
  bool intel_hex;
};
// In the order looked for: a text that only needs its name comes first.
inline constexpr ObjectForerunner kObjectForerunners[] = {
    {".ihx", true}, {".hex", true}, {".asm", false}, {".z80", false}, {".s", false}};

// After "Error opening file", for a missing NAME.obj with `forerunner`
// beside it: what to do, such as "hello.obj: no such file or directory;
// assemble hello.asm into hello.obj first".
ReasonLine forerunner_reason(std::string_view base_name, const ObjectForerunner& forerunner);

// After error 100's report, for an object with no byte at all (for an
// Intel HEX text, an image with none): "hello.obj: the file is empty".
ReasonLine empty_object_reason(std::string_view base_name, ObjectForm form);

// After "Error: variable name must be 1 to 8 bytes": the suffix's line
// where it applies, else the variable's name and its length, such as
// "greetings: 9 bytes; a TI-85 variable name has 1 to 8".
ReasonLine variable_name_reason(const runtime::Arguments& arguments);

// After "Error creating file": NAME.85g and the system's error when the
// target refused, or the directory the new file was to be made in.
ReasonLine create_failure_reason(std::string_view base_name, int system_error,
                                 runtime::CreateSubject refused);

// After the run-time error report: the file the check at `site` concerns
// and what `code` means there, for an object of `form`.
ReasonLine failure_stop_reason(std::string_view base_name, int code, CheckSite site,
                               ObjectForm form);

// After the run-time error report of a failed flush of the directory, once
// the rename has put the new group file in place: "prog.85g: in place,
// maybe not on the disk: input/output error while writing".
ReasonLine unflushed_commit_reason(std::string_view base_name, int code);

}  // namespace vxpack::convert
