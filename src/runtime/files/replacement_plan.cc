#include "runtime/files/replacement_plan.h"

#include <cerrno>

#include "runtime/process/error_codes.h"

namespace vxpack::runtime {

// What no replacement could take the place of is refused as such, whether
// an existing file is to be kept or not; only then is a name that is taken
// refused for being taken.
ReplacementPlan plan_replacement(const TargetFacts& facts, ExistingFile existing) {
  const auto refuse = [](int error, CreateSubject subject) {
    return ReplacementPlan{MakeHow::refused, error, subject};
  };
  switch (facts.kind) {
    case TargetKind::none:
      if (existing == ExistingFile::keep && facts.name_taken) {
        return refuse(EEXIST, CreateSubject::target);
      }
      if (facts.directory_refusal != 0) {
        return refuse(facts.directory_refusal, CreateSubject::directory);
      }
      // Another user's link that leads nowhere, or nowhere it may be
      // followed: it may not be replaced, and nothing is written through it.
      if (facts.sticky_protected) return refuse(kLinkOfAnotherUser, CreateSubject::target);
      return {MakeHow::new_file};
    case TargetKind::directory:
      return refuse(EISDIR, CreateSubject::target);
    case TargetKind::other:
      // Never opened, so never woken, read or written.
      return refuse(kNotARegularFile, CreateSubject::target);
    case TargetKind::regular:
      break;
  }
  if (facts.write_refusal != 0) return refuse(facts.write_refusal, CreateSubject::target);
  if (facts.append_only_or_immutable) return refuse(EPERM, CreateSubject::target);
  if (existing == ExistingFile::keep) return refuse(EEXIST, CreateSubject::target);
  if (facts.directory_refusal == 0 && !facts.sticky_protected && !facts.mount_point) {
    return {MakeHow::replacement};
  }
  // A link is never written through: what it leads to may be anyone's file,
  // chosen by whoever put the link there.
  if (facts.name_is_link) {
    return refuse(facts.sticky_protected ? kLinkOfAnotherUser : kLinkInClosedDirectory,
                  CreateSubject::target);
  }
  // A plain create would write this file: so is it written, in place.
  return {MakeHow::in_place};
}

}  // namespace vxpack::runtime
