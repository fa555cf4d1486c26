// How the file that takes a target's place is made, from the facts a
// platform finds: a table of targets and directories, with the one answer
// each gives. Cases a test can hardly arrange on a real disk (an
// append-only file, a mount on the name, another user's dangling link in a
// sticky directory) are here as well.
#include "runtime/files/replacement_plan.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "runtime/process/error_codes.h"

namespace vxpack::runtime {
namespace {

// One row of the table. `error` and `subject` of `expected` count only where `expected.how` is
// `refused`; for the other outcomes the loop below leaves them uncompared.
struct PlanCase {
  const char* label;
  TargetFacts facts;
  ExistingFile existing;
  ReplacementPlan expected;
};

// Both base values are constants that the cases alter through `with`, so a case spells out just
// the facts in which it differs. `kFile` sets `name_taken` as well as the kind, since a dangling
// link has a taken name but no file behind it.
constexpr TargetFacts kNothing{};
constexpr TargetFacts kFile{.kind = TargetKind::regular, .name_taken = true};

// Works on its own copy, so `kNothing` and `kFile` stay as they are for the next case. `change` is
// a plain function pointer, which takes a lambda only if it captures nothing.
TargetFacts with(TargetFacts facts, void (*change)(TargetFacts&)) {
  change(facts);
  return facts;
}

const ReplacementPlan kNewFile{MakeHow::new_file};
const ReplacementPlan kReplacement{MakeHow::replacement};
const ReplacementPlan kInPlace{MakeHow::in_place};
// A refusal carries both the error and what it is about, the target itself or its directory,
// because the same `EACCES` can come from either.
ReplacementPlan refused(int error, CreateSubject subject) {
  return {MakeHow::refused, error, subject};
}

// Several rows differ from a neighbour in a single fact or in `keep` against `replace`. Together
// they pin which fact decides when more than one applies, so a changed order of checks in
// `plan_replacement` shows up here.
TEST(ReplacementPlan, FollowsFromTheTargetAndItsDirectory) {
  const auto replace = ExistingFile::replace;
  const auto keep = ExistingFile::keep;
  const PlanCase kCases[] = {
      {"nothing there", kNothing, replace, kNewFile},
      {"nothing there, to be kept", kNothing, keep, kNewFile},
      {"nothing there, directory not writable",
       with(kNothing, [](TargetFacts& f) { f.directory_refusal = EACCES; }), replace,
       refused(EACCES, CreateSubject::directory)},
      {"a link that leads nowhere", with(kNothing, [](TargetFacts& f) { f.name_taken = true; }),
       replace, kNewFile},
      {"a link that leads nowhere, to be kept",
       with(kNothing, [](TargetFacts& f) { f.name_taken = true; }), keep,
       refused(EEXIST, CreateSubject::target)},
      {"another user's link that leads nowhere, in a sticky directory",
       with(kNothing,
            [](TargetFacts& f) {
              // The kind stays that of `kNothing`, as the link leads nowhere. A taken name alone
              // still gives a new file in the case above; being a link under sticky protection
              // turns that into a refusal.
              f.name_taken = true;
              f.name_is_link = true;
              f.sticky_protected = true;
            }),
       replace, refused(kLinkOfAnotherUser, CreateSubject::target)},

      {"a file", kFile, replace, kReplacement},
      {"a file, to be kept", kFile, keep, refused(EEXIST, CreateSubject::target)},
      {"a read-only file", with(kFile, [](TargetFacts& f) { f.write_refusal = EACCES; }), replace,
       refused(EACCES, CreateSubject::target)},
      {"a file on a read-only file system",
       with(kFile,
            [](TargetFacts& f) {
              // Both the file and its directory refuse, and the answer names the target. With the
              // directory's refusal alone, a writable file is written in place instead.
              f.write_refusal = EROFS;
              f.directory_refusal = EROFS;
            }),
       replace, refused(EROFS, CreateSubject::target)},
      {"an append-only file",
       with(kFile, [](TargetFacts& f) { f.append_only_or_immutable = true; }), replace,
       refused(EPERM, CreateSubject::target)},
      {"another user's file in a sticky directory",
       with(kFile, [](TargetFacts& f) { f.sticky_protected = true; }), replace, kInPlace},
      {"a writable file in a directory that may not be written",
       with(kFile, [](TargetFacts& f) { f.directory_refusal = EACCES; }), replace, kInPlace},
      {"a file mounted on its own", with(kFile, [](TargetFacts& f) { f.mount_point = true; }),
       replace, kInPlace},
      {"a file mounted on its own, to be kept",
       with(kFile, [](TargetFacts& f) { f.mount_point = true; }), keep,
       refused(EEXIST, CreateSubject::target)},

      {"a directory", with(kFile, [](TargetFacts& f) { f.kind = TargetKind::directory; }), replace,
       refused(EISDIR, CreateSubject::target)},
      {"a FIFO or a device", with(kFile, [](TargetFacts& f) { f.kind = TargetKind::other; }),
       replace, refused(kNotARegularFile, CreateSubject::target)},
      // What could not be replaced even so is refused as such.
      {"a FIFO or a device, to be kept",
       with(kFile, [](TargetFacts& f) { f.kind = TargetKind::other; }), keep,
       refused(kNotARegularFile, CreateSubject::target)},
      {"a directory, to be kept",
       with(kFile, [](TargetFacts& f) { f.kind = TargetKind::directory; }), keep,
       refused(EISDIR, CreateSubject::target)},
      {"a read-only file, to be kept",
       with(kFile, [](TargetFacts& f) { f.write_refusal = EACCES; }), keep,
       refused(EACCES, CreateSubject::target)},

      // A link is replaced where it may be; else it is refused, never
      // written through.
      {"a link to a file", with(kFile, [](TargetFacts& f) { f.name_is_link = true; }), replace,
       kReplacement},
      {"another user's link to a file, in a sticky directory",
       with(kFile,
            [](TargetFacts& f) {
              // Sticky protection without `name_is_link` gives `kInPlace`. For a link, in place
              // would mean writing to whatever it points at, so the plan is a refusal.
              f.name_is_link = true;
              f.sticky_protected = true;
            }),
       replace, refused(kLinkOfAnotherUser, CreateSubject::target)},
      {"a link to a file, in a directory that may not be written",
       with(kFile,
            [](TargetFacts& f) {
              // The error is the link's own code and not the directory's `EACCES`: a plain file
              // with this same directory refusal would be written in place.
              f.name_is_link = true;
              f.directory_refusal = EACCES;
            }),
       replace, refused(kLinkInClosedDirectory, CreateSubject::target)},
      {"a link to a file, to be kept",
       with(kFile,
            [](TargetFacts& f) {
              // The facts of the case before, now with `keep`: the existing name decides first and
              // gives `EEXIST`. The kind of target and a refused write come before `keep`, as the
              // directory, FIFO and read-only cases show.
              f.name_is_link = true;
              f.directory_refusal = EACCES;
            }),
       keep, refused(EEXIST, CreateSubject::target)},

  };
  for (const PlanCase& plan_case : kCases) {
    SCOPED_TRACE(plan_case.label);
    const ReplacementPlan plan = plan_replacement(plan_case.facts, plan_case.existing);
    EXPECT_EQ(plan.how, plan_case.expected.how);
    // Error and subject have a meaning for a refusal only, so an accepted plan is judged by `how`
    // alone.
    if (plan_case.expected.how == MakeHow::refused) {
      EXPECT_EQ(plan.error, plan_case.expected.error);
      EXPECT_EQ(plan.subject, plan_case.expected.subject);
    }
  }
}

}  // namespace
}  // namespace vxpack::runtime
