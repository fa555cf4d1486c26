#include "runtime/error_codes.h"

#include <cerrno>

namespace vxpack::runtime {

int error_code_for(int system_error, Transfer transfer) {
  switch (system_error) {
    case 0:
      return kNoError;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
#ifdef ELOOP
    case ELOOP:
#endif
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
      return kErrorAccessDenied;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return kErrorShortWrite;
    case EROFS:
      return kErrorWriteProtected;
    case ENXIO:
    case ENODEV:
      return kErrorDriveNotReady;
    case ESPIPE:
      return kErrorSeek;
    case EIO:
      if (transfer == Transfer::reading) return kErrorDeviceReadFault;
      if (transfer == Transfer::writing) return kErrorDeviceWriteFault;
      return kErrorHardwareFailure;
    default:
      return kErrorHardwareFailure;
  }
}

}  // namespace vxpack::runtime
