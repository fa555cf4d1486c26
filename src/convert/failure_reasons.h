// The line that follows a failure's message and says in plain words which
// file failed and why: "hello.obj.obj: no such file or directory". One
// table for every failure the run reports: the open of the object file,
// the create of the group file, and each code of the failure stop at its
// check site. Pure code: the line is built in fixed storage.
#pragma once

#include <string_view>

#include "convert/convert.h"
#include "runtime/file_system.h"
#include "runtime/path.h"
#include "runtime/text_line.h"

namespace vxpack::convert {

// One line of text, names shown with the bytes that are not printable
// ASCII as \xNN.
using ReasonLine = runtime::TextLine;

// After "Error opening file": NAME.obj and the system's error of the open.
ReasonLine open_failure_reason(std::string_view base_name, int system_error);

// After "Error creating file": NAME.85g and the system's error when the
// target refused, or the directory the new file was to be made in.
ReasonLine create_failure_reason(std::string_view base_name, int system_error,
                                 runtime::CreateSubject refused);

// After the run-time error report: the file the check at `site` concerns
// and what `code` means there, for an object of `form`.
ReasonLine failure_stop_reason(std::string_view base_name, int code, CheckSite site,
                               ObjectForm form);

}  // namespace vxpack::convert
