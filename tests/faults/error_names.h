// The system errors a fault plan can name (VXPACK_FAULT=write:1:EIO): each
// one the manual page's table of codes names, and some that it leaves to the
// general failure code. The words a message gives each are in
// support/console_text.h.
#pragma once

#include <cerrno>
#include <string_view>

namespace vxpack::faults {

struct ErrorName {
  std::string_view name;
  int value;
};

inline constexpr ErrorName kErrorNames[] = {
    {"EIO", EIO},
    {"ENOSPC", ENOSPC},
    {"EFBIG", EFBIG},
    {"EDQUOT", EDQUOT},
    {"EACCES", EACCES},
    {"EPERM", EPERM},
    {"EISDIR", EISDIR},
    {"ETXTBSY", ETXTBSY},
    {"ENOENT", ENOENT},
    {"ENOTDIR", ENOTDIR},
    {"ENAMETOOLONG", ENAMETOOLONG},
    {"ELOOP", ELOOP},
    {"EILSEQ", EILSEQ},
    {"EMFILE", EMFILE},
    {"ENFILE", ENFILE},
    {"EBADF", EBADF},
    {"EROFS", EROFS},
    {"ENXIO", ENXIO},
    {"ENODEV", ENODEV},
    {"ESPIPE", ESPIPE},
    {"EINVAL", EINVAL},
    {"EAGAIN", EAGAIN},
    {"ENOMEM", ENOMEM},
    {"EINTR", EINTR},
};

}  // namespace vxpack::faults
