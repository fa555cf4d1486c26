// How the file that takes a target's place is made, decided from what the
// file system says of the target and of its directory, before anything is
// made or opened. Pure: the platform gathers the facts, this weighs them.
#pragma once

#include "runtime/files/file_system.h"

namespace vxpack::runtime {

// What stands at the target's name, a link followed.
enum class TargetKind {
  none,  // nothing, or a link that leads nowhere
  regular,
  directory,
  other,  // a FIFO, a device, a socket
};

struct TargetFacts {
  TargetKind kind = TargetKind::none;
  // Whether the name is taken at all, by a link that leads nowhere too.
  bool name_taken = false;
  // The error a plain create's open for writing would meet (0: none).
  int write_refusal = 0;
  // The error met in making or replacing a name in the directory (0: none).
  int directory_refusal = 0;
  // The directory is sticky, and neither it nor the name belongs to the
  // user, who has no privilege over them either.
  bool sticky_protected = false;
  // A file system, or a file, is mounted on the name itself.
  bool mount_point = false;
  // The file may only be appended to, or not changed at all.
  bool append_only_or_immutable = false;
  // The name is a symbolic link (to the file the other facts are about).
  bool name_is_link = false;
};

enum class MakeHow { new_file, replacement, in_place, refused };

struct ReplacementPlan {
  MakeHow how;
  int error = 0;  // for a refusal
  CreateSubject subject = CreateSubject::target;
};

ReplacementPlan plan_replacement(const TargetFacts& facts, ExistingFile existing);

}  // namespace vxpack::runtime
