// The removal of a replacement file not yet put in place, however the
// process ends: an end action (process.h) of the platform's own.
#pragma once

#include "runtime/path.h"

namespace vxpack::runtime {

// From here on, however the process ends, `replacement` (just made) is
// removed. Call it with the end signals held, so that nothing can slip in
// between the making and this.
void remove_replacement_at_end(const Path& replacement);

// The replacement has been put in place: it is no longer removed.
void keep_replacement();

// The replacement is given up: it is removed now, before it is no longer
// removed at the end, so that a signal in between never leaves it behind.
void remove_replacement_now();

}  // namespace vxpack::runtime
