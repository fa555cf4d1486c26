// Windows error numbers (GetLastError) as the errno values the file services
// report, so that a Windows failure gets the same error code as the POSIX
// failure of the same kind.
#pragma once

namespace vxpack::runtime {

// Never 0: an error the list does not know, or a missing one, gives an
// errno that maps to the general failure code.
int system_error_for_windows_error(unsigned long windows_error);

// The errno value for the calling thread's last Windows error.
int last_windows_error();

}  // namespace vxpack::runtime
