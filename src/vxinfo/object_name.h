// Where an extracted program goes: VARNAME.obj in the chosen directory. The
// variable's name comes from the file, which anyone may have written, so it
// becomes part of a path only when it cannot lead out of that directory.
// Pure code.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "groupfile/groupfile.h"
#include "runtime/files/file_system.h"

namespace vxpack::vxinfo {

using groupfile::kObjectSuffix;

// Why `name` cannot be a file name in a directory, in a few words ("it
// holds '/'"); empty when it can. Refused are "." and "..", the empty
// name, and any name holding '/', '\\', ':' (a drive or a stream on
// Windows), a zero byte or a byte below 0x20, and any name that Windows
// takes for a device (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, with
// an extension or not, in any letter case).
std::string_view unsafe_name_reason(std::span<const std::uint8_t> name);

// `directory`/`name`.obj, or `name`.obj for an empty directory (another
// `suffix` in place of .obj where given); false when it does not fit in a
// path.
bool object_path(std::string_view directory, std::span<const std::uint8_t> name,
                 runtime::Path& path, std::string_view suffix = kObjectSuffix);

}  // namespace vxpack::vxinfo
