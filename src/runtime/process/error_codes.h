// The error codes of the file services: what a failure stop reports and
// exits with.
#pragma once

#include <cerrno>

#include <string_view>

namespace vxpack::runtime {

inline constexpr int kNoError = 0;
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorPathNotFound = 3;
inline constexpr int kErrorTooManyOpenFiles = 4;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorInvalidHandle = 6;
// A read that found fewer bytes than the file was to hold.
inline constexpr int kErrorShortRead = 100;
// A write that put fewer bytes on disk than asked: a full disk, a quota or a
// file-size limit.
inline constexpr int kErrorShortWrite = 101;
inline constexpr int kErrorFileNotOpen = 103;
inline constexpr int kErrorWriteProtected = 150;
inline constexpr int kErrorDriveNotReady = 152;
inline constexpr int kErrorSeek = 156;
inline constexpr int kErrorDeviceWriteFault = 160;
inline constexpr int kErrorDeviceReadFault = 161;
inline constexpr int kErrorHardwareFailure = 162;

enum class Transfer { reading, writing, other };

// The code for a system error number (errno) met while `transfer` was under
// way. Numbers without a code of their own give kErrorHardwareFailure.
int error_code_for(int system_error, Transfer transfer);

// A system error number (errno) in a few words, for a message: "no such
// file or directory". Numbers without words of their own give "system
// error". Fixed text: nothing is formatted or allocated.
std::string_view describe_system_error(int system_error);

// What the file services answer where a file is to be made or replaced at a
// name that a FIFO, a device or a socket holds, which they never open:
// there is no error number of its own for "not a regular file", and one
// that a system call also gives (EINVAL) would read so too.
inline constexpr int kNotARegularFile = 0x10001;

// What the file services answer where a target that could only be written
// in place is the very file being read to make it (NAME.85g a link to
// NAME.obj): no system error names that either.
inline constexpr int kTargetIsTheSource = 0x10000;

// What the file services answer where an existing target cannot be looked
// at through the descriptor that holds it, which needs /proc (its names of
// the open files): it is not mounted.
inline constexpr int kNoOpenFileNames = 0x10002;

// What the file services answer where the target's name is a symbolic link
// that cannot be replaced by a regular file, so that the only way left would
// write through it: the link belongs to another user in a sticky directory,
// or its directory takes no new file. A link is never written through.
inline constexpr int kLinkOfAnotherUser = 0x10003;
inline constexpr int kLinkInClosedDirectory = 0x10004;

// What the file services answer where the file that is to replace a target
// cannot be given the target's mode, on a file system that keeps none of
// its own (fchmod unsupported), and the modes differ.
inline constexpr int kNoModesKept = 0x10005;

// describe_system_error for a refused target of a create or a replacement,
// where kNotARegularFile reads "not a regular file", kTargetIsTheSource
// "is the file being read", kNoOpenFileNames says /proc is missing and
// kNoModesKept that the file system keeps no modes.
std::string_view describe_target_refusal(int system_error);

}  // namespace vxpack::runtime
