/*
 * Maps system error numbers to the numeric codes a failure stop exits with, and separately to
 * short texts for messages. The code and the text come from two independent switches, so a number
 * may be known to one and not to the other: EEXIST has words but falls to the default code. The
 * refusal numbers from the header are understood only by the third function, which passes what it
 * does not know on to the general text. Nothing here reads errno or keeps state; the caller hands
 * the number in.
 */
#include "runtime/process/error_codes.h"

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
    // ELOOP, like ETXTBSY and EDQUOT below, is not defined on every platform, so its label is
    // compiled only where the macro exists.
    case EILSEQ:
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
    // Only here does `transfer` matter: EIO gives 161 while reading, 160 while writing and 162
    // otherwise.
    case EIO:
      if (transfer == Transfer::reading) return kErrorDeviceReadFault;
      if (transfer == Transfer::writing) return kErrorDeviceWriteFault;
      return kErrorHardwareFailure;
    default:
      return kErrorHardwareFailure;
  }
}

std::string_view describe_system_error(int system_error) {
  switch (system_error) {
    case ENOENT:
      return "no such file or directory";
    case ENOTDIR:
      return "not a directory";
    case ENAMETOOLONG:
      return "file name too long";
    case EILSEQ:
      // A name the file system takes in no path.
      return "invalid file name";
#ifdef ELOOP
    case ELOOP:
      return "too many levels of symbolic links";
#endif
    case EMFILE:
    case ENFILE:
      return "too many open files";
    case EACCES:
      return "permission denied";
    case EPERM:
      return "operation not permitted";
    case EISDIR:
      return "is a directory";
#ifdef ETXTBSY
    case ETXTBSY:
      return "text file busy";
#endif
    case EBADF:
      return "bad file descriptor";
    case ENOSPC:
      return "no space left on device";
    case EFBIG:
      return "file too large";
#ifdef EDQUOT
    case EDQUOT:
      return "disk quota exceeded";
#endif
    case EROFS:
      return "read-only file system";
    case ENXIO:
      return "no such device or address";
    case ENODEV:
      return "no such device";
    case ESPIPE:
      return "illegal seek";
    case EIO:
      return "input/output error";
    // These last four have no case in error_code_for, which gives 162 for each.
    case EEXIST:
      return "file exists";
    case EAGAIN:
      return "resource temporarily unavailable";
    case EINVAL:
      return "invalid argument";
    case EXDEV:
      return "not on the same file system";
    // Zero lands here too, as this switch has no case for success.
    default:
      return "system error";
  }
}

// The refusal numbers are tested first because describe_system_error would call each of them just
// "system error".
std::string_view describe_target_refusal(int system_error) {
  if (system_error == kNotARegularFile) return "not a regular file";
  if (system_error == kTargetIsTheSource) return "is the file being read";
  if (system_error == kNoOpenFileNames) return "cannot be looked at safely without /proc";
  if (system_error == kLinkOfAnotherUser) {
    return "is another user's link in a sticky directory: not followed";
  }
  if (system_error == kLinkInClosedDirectory) {
    return "is a link in a directory that takes no new file: not followed";
  }
  if (system_error == kNoModesKept) {
    return "the file system keeps no modes, and the new file's is not the old one's";
  }
  return describe_system_error(system_error);
}

}  // namespace vxpack::runtime
