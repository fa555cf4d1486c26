// The target of a replacement as Linux lets it be looked at: every fact
// through descriptors that hold the very file (O_PATH, statx), its access
// and ACL read through /proc/self/fd and given to the new file, and the
// file written in place opened again through the descriptor it was looked
// at by. The part of a replacement that decides which file is written.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include "runtime/files/file_system.h"
#include "runtime/files/replacement_plan.h"

namespace vxpack::runtime {

// The target as it was looked at: descriptors that hold the very files the
// facts are about. They open nothing for reading or writing (O_PATH), so no
// device is woken, no reader or writer of a FIFO met and no lease broken;
// and what is then copied from or written is the file decided on, whatever
// is renamed or swapped meanwhile.
class LookedAtTarget {
 public:
  LookedAtTarget() = default;
  LookedAtTarget(const LookedAtTarget&) = delete;
  LookedAtTarget& operator=(const LookedAtTarget&) = delete;
  ~LookedAtTarget() {
    if (file >= 0 && file != entry) ::close(file);
    if (entry >= 0) ::close(entry);
  }

  // The name itself, a link not followed, and the file it leads to (the
  // same where it is no link); -1 where there is none.
  int entry = -1;
  int file = -1;
  // The status of `file`.
  struct statx status {};
};

// What the plan needs to know of the target `name` in `directory`, every
// fact taken through `target`'s descriptors, which it opens.
int look_at_target(int directory, const char* name, TargetFacts& facts, LookedAtTarget& target);

// Gives the new file `fd` what the file it replaces, `target`, has: its
// owner and group where the user may, its mode and its access ACL. A group
// other than the old file's gets no access.
int take_over_access(int fd, const LookedAtTarget& target);

// Whether `target`, as looked at, is the file open as `handle`.
bool is_open_file(const LookedAtTarget& target, Handle handle);

// Opens the target, as looked at, for reading and writing in place: the
// very regular file the plan was made for, never what its name may lead to
// since (a FIFO, a device).
int open_to_write_in_place(const LookedAtTarget& target, int& fd);

}  // namespace vxpack::runtime
