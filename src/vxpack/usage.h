#pragma once

#include "runtime/console/console.h"

namespace vxpack {

// The usage screen: 32 lines, with a key wait after the 19th.
void show_usage(runtime::Console& console);

}  // namespace vxpack
