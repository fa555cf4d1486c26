// What the Windows console needs of the process's break handling.
#pragma once

#include <windows.h>

namespace vxpack::runtime {

// An event that is set once a break request has come (and stays set), for
// waits that must end early on one; null before start_process.
HANDLE break_request_event();

}  // namespace vxpack::runtime
