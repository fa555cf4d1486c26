// The conversion run: NAME.obj in, NAME.85g out.
#pragma once

#include <cstdint>
#include <string_view>

#include "groupfile/groupfile.h"
#include "runtime/console/console.h"
#include "runtime/files/file_system.h"
#include "runtime/text/arguments.h"

namespace vxpack::convert {

// The base name, as typed, names both files: NAME.obj and NAME.85g.
using groupfile::kGroupFileSuffix;
using groupfile::kObjectSuffix;

// Where the failure stop's report says a check was made (its first number).
enum class CheckSite : std::uint16_t {
  title_scan = 1,
  rewind = 2,
  header = 3,
  block_read = 4,   // detail: the block's number, from 0
  block_write = 5,  // detail: the block's number, from 0
  object_end = 6,
  trailer = 7,
  object_close = 8,
  group_file_commit = 9,
};

// What NAME.obj holds: the program image itself, or an Intel HEX text whose
// records give it (a first byte ':' and no zero byte among the first 256,
// where a raw object's title would have no end).
enum class ObjectForm : std::uint8_t { raw, intel_hex };

// Turns the object file named by argument 1, the base name, into its group
// file, with the flag byte from arguments 2 to 4, and returns the exit
// status: 0 after "Done.", 65 for an input beyond the format's limits or an
// Intel HEX text with a fault, 66 when the object file cannot be opened, 73
// when the group file cannot be created. An Intel HEX object is packed as
// the raw object of the image its records give. The variable is named after the base name's last
// component. A failed read, write or close ends the program inside, by the failure stop. Each
// failure's message is followed by a line that says why. The group file is replaced only once it is
// complete.
int run_conversion(const runtime::Arguments& arguments, runtime::Console& console,
                   runtime::FileSystem& file_system);

}  // namespace vxpack::convert
