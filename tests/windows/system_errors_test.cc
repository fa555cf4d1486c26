// Windows failures reported with the codes the manual page lists, the same as
// the POSIX failures of the same kind.
#include <gtest/gtest.h>

#include <windows.h>

#include "runtime/files/system_errors_windows.h"
#include "runtime/process/error_codes.h"

namespace vxpack {
namespace {

using runtime::Transfer;

struct ErrorCase {
  unsigned long windows_error;
  Transfer transfer;
  int code;
};

TEST(WindowsErrors, MapToTheDocumentedCodes) {
  const ErrorCase cases[] = {
      {ERROR_FILE_NOT_FOUND, Transfer::other, 2},
      {ERROR_PATH_NOT_FOUND, Transfer::other, 3},
      {ERROR_INVALID_NAME, Transfer::other, 3},
      {ERROR_FILENAME_EXCED_RANGE, Transfer::other, 3},
      {ERROR_DIRECTORY, Transfer::other, 3},
      {ERROR_TOO_MANY_OPEN_FILES, Transfer::other, 4},
      {ERROR_ACCESS_DENIED, Transfer::other, 5},
      {ERROR_SHARING_VIOLATION, Transfer::other, 5},
      {ERROR_LOCK_VIOLATION, Transfer::writing, 5},
      {ERROR_INVALID_HANDLE, Transfer::reading, 6},
      {ERROR_DISK_FULL, Transfer::writing, 101},
      {ERROR_HANDLE_DISK_FULL, Transfer::writing, 101},
      {1295 /* ERROR_DISK_QUOTA_EXCEEDED */, Transfer::writing, 101},
      {ERROR_FILE_TOO_LARGE, Transfer::writing, 101},
      {ERROR_WRITE_PROTECT, Transfer::writing, 150},
      {ERROR_NOT_READY, Transfer::reading, 152},
      {ERROR_DEV_NOT_EXIST, Transfer::other, 152},
      {ERROR_SEEK, Transfer::other, 156},
      {ERROR_NEGATIVE_SEEK, Transfer::other, 156},
      // Device faults: which of 160 and 161 depends on the transfer.
      {ERROR_WRITE_FAULT, Transfer::writing, 160},
      {ERROR_READ_FAULT, Transfer::reading, 161},
      {ERROR_CRC, Transfer::reading, 161},
      {ERROR_GEN_FAILURE, Transfer::writing, 160},
      {ERROR_IO_DEVICE, Transfer::other, 162},
      // Anything else, even a missing error, is a failure all the same.
      {ERROR_NOT_SUPPORTED, Transfer::writing, 162},
      {ERROR_BROKEN_PIPE, Transfer::writing, 162},
      {0, Transfer::reading, 162},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.windows_error);
    const int system_error = runtime::system_error_for_windows_error(c.windows_error);
    EXPECT_NE(system_error, 0);
    EXPECT_EQ(runtime::error_code_for(system_error, c.transfer), c.code);
  }
}

}  // namespace
}  // namespace vxpack
