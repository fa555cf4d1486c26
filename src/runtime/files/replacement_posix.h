// What the POSIX file system (file_system_posix.cc) leaves to the calls of
// one system: holding the target's directory, making the file that is to
// take the target's place and committing it. Linux's are in
// replacement_linux.cc and target_linux.cc; another system needs its own
// (HACKING.md, "Porting").
#pragma once

#include "runtime/files/file_system.h"

namespace vxpack::runtime {

// FileSystem::create_replacement.
int create_replacement_file(const char* target, ExistingFile existing, Replacement& replacement);

// FileSystem::rename with `replace`, rename_without_replacing with `keep`.
int commit_replacement(const Replacement& replacement, const char* target, ExistingFile existing);

// Whether `handle` is a directory held by its path alone (one that may be
// searched and written but not read), which cannot be flushed by itself.
bool held_by_path_alone(Handle handle);

}  // namespace vxpack::runtime
