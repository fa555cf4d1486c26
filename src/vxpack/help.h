// The texts that a first argument of exactly "--help" (or "-h") or
// "--version" asks for: written to standard output, as GNU tools write
// theirs, with no console at all, so that they never clear the screen, wait
// for a key or send the terminal a control.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/text/arguments.h"

namespace vxpack {

// The help or the version text when the first argument asks for one,
// whatever follows it; nothing for the usage screen or a run.
std::optional<std::string_view> requested_text(const runtime::Arguments& arguments);

// Writes `text` to standard output. Returns the exit status: 0, or 74 when
// it could not be written whole, which standard error then says.
int write_requested_text(std::string_view text);

}  // namespace vxpack
