// What a conversion run promises, written once for the tests: its
// file-system calls in order, for a raw object and for an Intel HEX one,
// for a group file that replaces its target and for one written in place,
// the place each check reports (the manual page's table of check sites), the
// lengths of the group file's parts and the size of the copy's blocks. The run itself
// (run_conversion, through File) makes its calls in this order; a call added or moved there belongs
// here, and in the manual page, too. Tests derive what they expect from this, so that such a change
// breaks here first and plainly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace vxpack::testing {

// The first number of "Runtime error NNN at SSSS:DDDD.": which check failed.
enum class Site : int {
  title_scan = 1,
  rewind = 2,
  header = 3,
  block_read = 4,   // DDDD: the block's number, from 0
  block_write = 5,  // DDDD: the block's number, from 0
  object_end = 6,
  trailer = 7,
  object_close = 8,
  group_file_commit = 9,
};

// Where a failure stop reports its check: the site and its detail.
struct ReportPlace {
  Site site{};
  int detail = 0;
  bool operator==(const ReportPlace&) const = default;
};

// How the run answers a call's failure.
enum class Phase {
  opening,     // "Error opening file", status 66
  creating,    // "Error creating file", status 73
  checked,     // the failure check at the call's site
  committing,  // the same, for the rename that puts the new group file in place
  settling,    // the same, after the commit: the new group file stays in place
  releasing,   // after the commit, unchecked: its failure changes nothing
};

// What a call moves, which decides the code of an I/O error (the manual page's
// table: 161 while reading, 160 while writing, 162 else).
enum class Transfer { reading, writing, other };

// A call that moves fewer bytes than it was asked to is made again for the
// rest: the head's read goes on until it has the title's zero byte or all
// the bytes it wants, and every write until all its bytes are out.
enum class Repetition {
  once,
  again_when_short,
  per_block,                   // the calls so marked repeat, together, for each block packed
  per_block_again_when_short,  // the same, each made again when it comes short
  per_text_block,              // repeats for each block of an Intel HEX text after its head
};

// One file-system call of the run, as the fault injector's trace names it.
struct RunCall {
  std::string_view call;  // open_for_reading, size, create_replacement, read, ...
  std::string_view file;  // "object", "group" or "directory"
  Phase phase;
  Site site;  // for a checked, committing or settling call
  Transfer transfer;
  Repetition repetition = Repetition::once;
};

// How the run writes its group file: a new file that replaces the target
// (or takes its free name), or, where an existing target may be written but
// not replaced, the target itself in place.
enum class Writing { replacing, in_place };

// What NAME.obj holds: the program image itself, or an Intel HEX text whose
// records give it (its first byte ':' and no zero byte among its first 256).
enum class ObjectForm { raw, intel_hex };

// What a run reads, and what it packs.
struct RunInput {
  ObjectForm form = ObjectForm::raw;
  std::uint64_t file_size = 0;    // NAME.obj's size
  std::uint64_t packed_size = 0;  // the file's size, or the size of its image
};

// The object's head: the first bytes, read before the group file is made,
// that tell the two forms apart.
inline constexpr std::size_t kHeadLength = 256;

namespace run_calls {

inline constexpr RunCall kOpening[] = {
    {"open_for_reading", "object", Phase::opening, {}, Transfer::other},
    {"size", "object", Phase::opening, {}, Transfer::other},
};
// Where the object is missing, the run looks for what was to become it
// (a linker's output, a source), beside it: it opens each name in turn
// and closes the first that opens, which ends the look. No run that goes
// on makes these calls, and their failures change nothing: the run ends
// with "Error opening file" all the same.
inline constexpr RunCall kLookingBesideTheObject[] = {
    {"open_for_reading", "beside", Phase::opening, {}, Transfer::other},
    {"close", "beside", Phase::opening, {}, Transfer::other},
};
// Up to kHeadLength bytes, fewer where a zero byte ends the title sooner;
// not made for an empty object. A failure here waits for the title scan,
// after the create: the bytes not read are not known, so the object counts
// as raw.
inline constexpr RunCall kReadingHead[] = {
    {"read", "object", Phase::checked, Site::title_scan, Transfer::reading,
     Repetition::again_when_short},
};
// An Intel HEX text is read whole before the create: the rest after its
// head, in blocks.
inline constexpr RunCall kDecoding[] = {
    {"read", "object", Phase::checked, Site::block_read, Transfer::reading,
     Repetition::per_text_block},
};
// After the size taken at the open, nothing may come.
inline constexpr RunCall kLookingBeyondTheEnd[] = {
    {"read", "object", Phase::checked, Site::object_end, Transfer::reading},
};
inline constexpr RunCall kCreating[] = {
    {"create_replacement", "group", Phase::creating, {}, Transfer::other},
};
// Written in place, the target's old content is kept first, to be put back
// on any failure.
inline constexpr RunCall kKeepingOldContent[] = {
    {"size", "group", Phase::creating, {}, Transfer::other},
    {"read", "group", Phase::creating, {}, Transfer::other, Repetition::again_when_short},
    {"seek", "group", Phase::creating, {}, Transfer::other},
};
// A raw object is read again from its start; an Intel HEX object's image
// needs no call to be read.
inline constexpr RunCall kRewinding[] = {
    {"seek", "object", Phase::checked, Site::rewind, Transfer::other},
};
inline constexpr RunCall kWritingHeader[] = {
    {"write", "group", Phase::checked, Site::header, Transfer::writing,
     Repetition::again_when_short},
};
inline constexpr RunCall kCopyingBlocks[] = {
    {"read", "object", Phase::checked, Site::block_read, Transfer::reading, Repetition::per_block},
    {"write", "group", Phase::checked, Site::block_write, Transfer::writing,
     Repetition::per_block_again_when_short},
};
inline constexpr RunCall kWritingImageBlocks[] = {
    {"write", "group", Phase::checked, Site::block_write, Transfer::writing,
     Repetition::per_block_again_when_short},
};
inline constexpr RunCall kEnding[] = {
    {"write", "group", Phase::checked, Site::trailer, Transfer::writing,
     Repetition::again_when_short},
    {"close", "object", Phase::checked, Site::object_close, Transfer::reading},
};
// The new file flushed and closed, renamed into place, and its new name
// flushed with the directory.
inline constexpr RunCall kCommittingReplacement[] = {
    {"flush", "group", Phase::checked, Site::group_file_commit, Transfer::writing},
    {"close", "group", Phase::checked, Site::group_file_commit, Transfer::writing},
    {"rename", "group", Phase::committing, Site::group_file_commit, Transfer::other},
    {"flush", "directory", Phase::settling, Site::group_file_commit, Transfer::writing},
    {"close", "directory", Phase::releasing, {}, Transfer::other},
};
// The target cut to its new length, flushed and closed: committed with no
// further call.
inline constexpr RunCall kCommittingInPlace[] = {
    {"truncate", "group", Phase::checked, Site::group_file_commit, Transfer::writing},
    {"flush", "group", Phase::checked, Site::group_file_commit, Transfer::writing},
    {"close", "group", Phase::checked, Site::group_file_commit, Transfer::writing},
    {"close", "directory", Phase::releasing, {}, Transfer::other},
};

}  // namespace run_calls

// The file-system calls of a conversion run on `input` that succeeds, in
// order.
inline std::vector<RunCall> run_calls_of(Writing writing, const RunInput& input) {
  using namespace run_calls;
  std::vector<RunCall> calls;
  const auto add = [&calls](const auto& part) {
    calls.insert(calls.end(), std::begin(part), std::end(part));
  };
  const bool raw = input.form == ObjectForm::raw;
  add(kOpening);
  if (input.file_size > 0) add(kReadingHead);
  if (!raw) {
    add(kDecoding);
    add(kLookingBeyondTheEnd);
  }
  add(kCreating);
  if (writing == Writing::in_place) add(kKeepingOldContent);
  if (raw) add(kRewinding);
  add(kWritingHeader);
  if (raw) {
    add(kCopyingBlocks);
    add(kLookingBeyondTheEnd);
  } else {
    add(kWritingImageBlocks);
  }
  add(kEnding);
  if (writing == Writing::in_place) {
    add(kCommittingInPlace);
  } else {
    add(kCommittingReplacement);
  }
  return calls;
}

// The title is scanned in bytes read before the create (a raw object's
// head, an Intel HEX object's image): its check makes no call of its own
// and comes right after the create.
inline constexpr Site kSiteCheckedAfterTheCreate = Site::title_scan;

constexpr bool is_per_block(Repetition repetition) {
  return repetition == Repetition::per_block ||
         repetition == Repetition::per_block_again_when_short;
}
constexpr bool is_made_again_when_short(Repetition repetition) {
  return repetition == Repetition::again_when_short ||
         repetition == Repetition::per_block_again_when_short;
}

// The most a target written in place may hold for its old content to be
// kept (128 KiB, as the manual page says); a larger one is refused.
inline constexpr std::uint64_t kLargestContentKept = 128 * 1024;

// The object moves in blocks of this many bytes, the last one shorter.
inline constexpr std::size_t kBlockSize = 2048;

constexpr std::uint64_t block_count(std::uint64_t object_size) {
  return (object_size + kBlockSize - 1) / kBlockSize;
}
// The blocks an Intel HEX text of `text_size` bytes is read in after its
// head.
constexpr std::uint64_t text_block_count(std::uint64_t text_size) {
  return text_size <= kHeadLength ? 0 : block_count(text_size - kHeadLength);
}
// The blocks a call repeats for: none, the blocks packed, or those of an
// Intel HEX text after its head.
enum class Blocks { none, packed, text };
constexpr Blocks blocks_of(Repetition repetition) {
  if (repetition == Repetition::per_text_block) return Blocks::text;
  return is_per_block(repetition) ? Blocks::packed : Blocks::none;
}
// How many of `blocks` a run on `input` has.
constexpr std::uint64_t count_of(Blocks blocks, const RunInput& input) {
  switch (blocks) {
    case Blocks::packed:
      return block_count(input.packed_size);
    case Blocks::text:
      return text_block_count(input.file_size);
    case Blocks::none:
      break;
  }
  return 1;
}
// The check byte and the two bytes of the file checksum.
inline constexpr std::size_t kTrailerLength = 3;

// Everything before the object for a name of `name_length` bytes: the
// header the run writes in one piece.
constexpr std::uint64_t header_length(std::size_t name_length) { return 68 + name_length; }

constexpr std::uint64_t group_file_length(std::size_t name_length, std::uint64_t object_size) {
  return header_length(name_length) + object_size + kTrailerLength;
}

// The check that reports a write of the group file failing at byte `offset`
// (for a name of `name_length` bytes and an object of `object_size`): the
// header, the block the byte falls in, or the trailer. Nullopt when the
// file ends before `offset`: then no write fails.
constexpr std::optional<ReportPlace> failing_write_at(std::uint64_t offset, std::size_t name_length,
                                                      std::uint64_t object_size) {
  const std::uint64_t header = header_length(name_length);
  if (offset < header) return ReportPlace{Site::header};
  if (offset < header + object_size) {
    return ReportPlace{Site::block_write, static_cast<int>((offset - header) / kBlockSize)};
  }
  if (offset < group_file_length(name_length, object_size)) return ReportPlace{Site::trailer};
  return std::nullopt;
}

}  // namespace vxpack::testing
