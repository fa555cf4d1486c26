// The system errors a fault plan can name (VXPACK_FAULT=write:1:EIO): each
// one the manual page's table of codes names, and some that it leaves to the
// general failure code; each with the words a message gives it (one the
// program has no words for is a "system error").
#pragma once

#include <cerrno>
#include <string_view>

namespace vxpack::faults {

struct ErrorName {
  std::string_view name;
  int value;
  // The words the line after "Error opening file" or "Error creating file"
  // gives for it.
  std::string_view words;
};

inline constexpr ErrorName kErrorNames[] = {
    {"EIO", EIO, "input/output error"},
    {"ENOSPC", ENOSPC, "no space left on device"},
    {"EFBIG", EFBIG, "file too large"},
    {"EDQUOT", EDQUOT, "disk quota exceeded"},
    {"EACCES", EACCES, "permission denied"},
    {"EPERM", EPERM, "operation not permitted"},
    {"EISDIR", EISDIR, "is a directory"},
    {"ETXTBSY", ETXTBSY, "text file busy"},
    {"ENOENT", ENOENT, "no such file or directory"},
    {"ENOTDIR", ENOTDIR, "not a directory"},
    {"ENAMETOOLONG", ENAMETOOLONG, "file name too long"},
    {"ELOOP", ELOOP, "too many levels of symbolic links"},
    {"EILSEQ", EILSEQ, "invalid file name"},
    {"EMFILE", EMFILE, "too many open files"},
    {"ENFILE", ENFILE, "too many open files"},
    {"EBADF", EBADF, "bad file descriptor"},
    {"EROFS", EROFS, "read-only file system"},
    {"ENXIO", ENXIO, "no such device or address"},
    {"ENODEV", ENODEV, "no such device"},
    {"ESPIPE", ESPIPE, "illegal seek"},
    {"EINVAL", EINVAL, "invalid argument"},
    {"EAGAIN", EAGAIN, "resource temporarily unavailable"},
    {"ENOMEM", ENOMEM, "system error"},
    {"EINTR", EINTR, "system error"},
};

}  // namespace vxpack::faults
