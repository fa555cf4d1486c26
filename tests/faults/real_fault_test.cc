// Faults that really happen on disk, not simulated by the seam: a full disk,
// a file-size limit, an object file that shrinks or grows while it is read,
// and a directory that disappears during the run.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include "faults/fault_cases.h"
#include "support/mounts.h"

namespace vxpack::faults {
namespace {

namespace fs = std::filesystem;
using testing::RunOptions;
using testing::TempDir;

constexpr std::size_t kNameLength = 4;  // "prog"
const std::uint64_t kHeaderLength = testing::header_length(kNameLength);

// What a run gives whose group-file writes fail at byte `offset`: a failure
// stop at the check that the write of that byte reports, or a complete run
// when the file ends before it.
Expected failing_write_at(std::uint64_t offset, std::uint64_t object_size) {
  const std::optional<ReportPlace> place =
      testing::failing_write_at(offset, kNameLength, object_size);
  if (!place) return {.kind = Expected::done};
  return {.kind = Expected::failure_stop, .code = 101, .place = *place};
}

// Checks the outcome of a run whose group-file writes could go up to byte
// `limit` only: a failure stop where the write of that byte is checked, or
// a complete run when the file ends before it.
void check_stop_at(const std::string& label, std::uint64_t limit, const Outcome& outcome,
                   const Study& study, const std::vector<std::string>& listing) {
  check_outcome(label, failing_write_at(limit, study.input.packed_size), outcome, study.reference,
                listing);
}

std::uint64_t page_size() { return static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)); }

// The pages a file system mounted on `point` has free.
std::uint64_t free_pages(const fs::path& point) {
  struct statvfs status;
  if (statvfs(point.c_str(), &status) != 0) return 0;
  return status.f_bavail * status.f_frsize / page_size();
}

struct FullDiskCase {
  std::size_t object_size;
  std::uint64_t free_pages;  // left on the disk when the run starts
};

TEST(RealFaults, FullDiskAtEachPartOfTheGroupFile) {
  if (const std::string why = testing::enter_private_mount_namespace(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::uint64_t page = page_size();
  ASSERT_GT(page, kHeaderLength + testing::kTrailerLength);
  // The new file can take `free_pages` pages: its write fails at the byte
  // right after them. Each case puts that byte somewhere else.
  const std::uint64_t fills_a_page = page - kHeaderLength - testing::kTrailerLength;
  const FullDiskCase kCases[] = {
      {10000, 0},             // the header's first byte
      {10000, 1},             // inside block 1
      {10000, 2},             // inside block 3
      {fills_a_page + 3, 1},  // the check byte
      {fills_a_page + 2, 1},  // the checksum's low byte
      {fills_a_page + 1, 1},  // the checksum's high byte
      {fills_a_page, 1},      // the file fills its page exactly: done
  };
  int tried = 0;
  for (const FullDiskCase& disk_case : kCases) {
    Study study;
    if (!study_input(object_of_size(disk_case.object_size), study)) return;
    TempDir dir;
    // Room for the scene's files with plenty to spare; the filler takes
    // all but what the case leaves free.
    testing::Mount disk;
    if (!disk.tmpfs(dir / "disk", 64 * page)) GTEST_SKIP() << disk.problem();
    testing::write_file(dir / "disk" / "prog.obj", study.object);
    testing::write_file(dir / "disk" / "prog.85g", older_group_file());
    const std::uint64_t free_before = free_pages(dir / "disk");
    ASSERT_GT(free_before, disk_case.free_pages);
    testing::write_file(dir / "disk" / "filler",
                        std::string((free_before - disk_case.free_pages) * page, 'f'));
    ASSERT_EQ(free_pages(dir / "disk"), disk_case.free_pages)
        << "the disk could not be filled exactly";

    Outcome outcome;
    outcome.result = testing::run_vxpack({"prog"}, {.directory = dir / "disk"});
    outcome.listing = testing::list_directory(dir / "disk");
    outcome.group_file = testing::read_file(dir / "disk" / "prog.85g");
    check_stop_at("full disk, " + std::to_string(disk_case.free_pages) + " pages free, object of " +
                      std::to_string(disk_case.object_size) + " bytes",
                  disk_case.free_pages * page, outcome, study, {"filler", "prog.85g", "prog.obj"});
    ++tried;
  }
  std::cout << "[ faults   ] " << tried << " full-disk points tried\n";
}

TEST(RealFaults, FileSizeLimitAtEachPartOfTheGroupFile) {
  Study study;
  if (!study_input(object_of_size(5000), study)) return;
  const std::uint64_t trailer = kHeaderLength + 5000;
  const std::uint64_t kLimits[] = {
      0,                                        // nothing can be written
      30,                                       // inside the header
      kHeaderLength,                            // the header fits, block 0 does not
      3000,                                     // inside block 1
      kHeaderLength + 2 * testing::kBlockSize,  // exactly at the start of block 2
      trailer,                                  // the check byte
      trailer + 1,                              // the checksum's low byte
      trailer + 2,                              // its high byte
      trailer + testing::kTrailerLength,        // the whole file fits: done
  };
  for (const std::uint64_t limit : kLimits) {
    Scene scene(study.object);
    Outcome outcome;
    outcome.result = scene.run_product({.file_size_limit = static_cast<long long>(limit)});
    outcome.group_file = scene.group_file();
    outcome.listing = scene.listing();
    check_stop_at("file-size limit " + std::to_string(limit), limit, outcome, study, study.listing);
  }
  std::cout << "[ faults   ] " << std::size(kLimits) << " file-size limits tried\n";
}

// The read of block `number` of the object, or of an Intel HEX text after
// its head.
ReportPlace block(int number) { return {Site::block_read, number}; }

// A failure stop with error 100 (the object changed size) at `place`.
Expected stop(ReportPlace place) {
  return {.kind = Expected::failure_stop, .code = 100, .place = place};
}

TEST(RealFaults, ObjectFileThatShrinksOrGrowsWhileRead) {
  // The file is changed on disk right before the read named: the title
  // scan's, a block's or the look beyond the end.
  Study study;
  if (!study_input(object_of_size(5000), study)) return;
  const ReportPlace title_scan{Site::title_scan}, beyond_the_end{Site::object_end};
  const std::vector<FaultCase> cases = {
      {study.plan_at("read", title_scan, "truncate=0"), stop(title_scan)},
      // The title loses its zero byte: the scan reads on and finds the end.
      {study.plan_at("read", title_scan, "truncate=3"), stop(title_scan)},
      {study.plan_at("read", block(0), "truncate=0"), stop(block(0))},
      {study.plan_at("read", block(1), "truncate=2048"), stop(block(1))},
      // Block 1 comes short (952 bytes), block 2 finds nothing.
      {study.plan_at("read", block(1), "truncate=3000"), stop(block(2))},
      {study.plan_at("read", block(2), "truncate=4999"), stop(block(3))},
      {study.plan_at("read", title_scan, "append=1"), stop(beyond_the_end)},
      {study.plan_at("read", block(1), "append=100"), stop(beyond_the_end)},
      {study.plan_at("read", beyond_the_end, "append=1"), stop(beyond_the_end)},
      // Cut after its last byte was copied: what was read is the whole
      // file as it stood, and the run may end as though it had come a
      // moment sooner.
      {study.plan_at("read", beyond_the_end, "truncate=4000"), {.kind = Expected::done}},
  };
  run_cases(study, cases, "changes of the object file");
}

TEST(RealFaults, IntelHexTextThatShrinksOrGrowsWhileRead) {
  // The text is read whole before anything is made, in the same blocks and
  // to the same end as a raw object: it must hold exactly the size taken
  // at the open. Its head, 256 bytes, comes first; block N then starts at
  // byte 256 + 2048 N.
  Study study;
  if (!study_input(intel_hex_object(5000).bytes, study)) return;
  ASSERT_EQ(study.input.form, testing::ObjectForm::intel_hex);
  const ReportPlace head{Site::title_scan}, beyond_the_end{Site::object_end};
  const std::vector<FaultCase> cases = {
      // No head, so no telling what the object is: read as raw, it has no
      // title end.
      {study.plan_at("read", head, "truncate=0"), stop(head)},
      {study.plan_at("read", block(0), "truncate=256"), stop(block(0))},
      // Block 2 comes short, in the middle of a line; block 3 finds
      // nothing.
      {study.plan_at("read", block(2), "truncate=5000"), stop(block(3))},
      {study.plan_at("read", block(1), "append=100"), stop(beyond_the_end)},
      {study.plan_at("read", beyond_the_end, "append=1"), stop(beyond_the_end)},
      // Cut once the whole text was read: what was decoded is the text as
      // it stood.
      {study.plan_at("read", beyond_the_end, "truncate=4000"), {.kind = Expected::done}},
  };
  run_cases(study, cases, "changes of the Intel HEX text");
}

// Where, among the run's calls, its directory is changed: before the object
// is opened, before the group file is made, up to the rename, or after it.
enum class ChangedWhen { before_open, before_create, before_commit, after_commit };

// A directory that vanishes or is swapped, in the fault injector's words.
struct DirectoryChange {
  const char* action;
  const char* label;
  // How a run whose directory is changed at that point ends.
  Expected (*expected)(ChangedWhen when);
  // The directories the work directory holds afterwards.
  std::vector<std::string> listing;
};

const Expected kStoppedAtTheCommit{
    .kind = Expected::failure_stop, .code = 2, .place = {Site::group_file_commit}};

// Gone from the call named on, the directory fails the first call after it
// that goes by path: the open, the create or the rename's check that the
// directory at the path is the one held. After the rename the run is done.
Expected when_gone(ChangedWhen when) {
  switch (when) {
    case ChangedWhen::before_open:
      return {.kind = Expected::cannot_open, .system_error = ENOENT};
    case ChangedWhen::before_create:
      return {.kind = Expected::cannot_create, .system_error = ENOENT, .directory_refused = true};
    case ChangedWhen::before_commit:
      return kStoppedAtTheCommit;
    case ChangedWhen::after_commit:
      break;
  }
  return {.kind = Expected::done};
}

// Swapped for a copy before the create, the copy is where the run works;
// after it, the run never renames into a directory it does not hold, and
// never says Done when the one at the path is another.
Expected when_swapped(ChangedWhen when) {
  return when == ChangedWhen::before_commit ? kStoppedAtTheCommit
                                            : Expected{.kind = Expected::done};
}

const DirectoryChange kDirectoryChanges[] = {
    {"remove-directory", "Removed", when_gone, {}},
    {"move-directory", "Moved", when_gone, {"sub.moved"}},
    {"swap-directory", "Swapped", when_swapped, {"sub", "sub.old"}},
};

void PrintTo(const DirectoryChange& change, std::ostream* out) { *out << change.action; }

class ChangedDirectory : public ::testing::TestWithParam<DirectoryChange> {};

TEST_P(ChangedDirectory, AtEachFileSystemCall) {
  // NAME has a directory part; at each file-system call in turn that
  // directory is removed with everything in it, moved away, or copied and
  // the copy moved into its place, as a sync or restore tool does. The run
  // holds the directory from the create on and makes every step through
  // it: the new file is removed, or put in place, wherever the directory
  // went, and nothing is ever renamed into a directory that was not held.
  const DirectoryChange& change = GetParam();
  const std::string object = object_of_size(5000);
  Scene clean(object, "sub/prog");
  ASSERT_EQ(clean.run_faulty("").exit_status, 0);
  const std::vector<TraceEntry> trace = read_trace(clean.trace_path());
  std::string problem;
  const auto places = places_of(trace, testing::run_input_of(object), problem);
  if (!places) return fail_off_the_contract(problem);

  struct Point {
    std::string plan;
    ChangedWhen when;
  };
  std::vector<Point> points;
  long overall = 0;
  ChangedWhen when = ChangedWhen::before_open;
  bool created = false;
  for (std::size_t at = 0; at < trace.size(); ++at) {
    if (trace[at].is_console()) continue;
    const Step step = (*places)[at].step;
    // The object is read from its open file: what comes before the create
    // finds the directory gone only there.
    if (step == Step::creating) when = ChangedWhen::before_create;
    if (step == Step::checked && created) when = ChangedWhen::before_commit;
    if (comes_after_commit(step)) when = ChangedWhen::after_commit;
    points.push_back({"any:" + std::to_string(++overall) + ":" + change.action, when});
    if (step == Step::opening) when = ChangedWhen::before_create;
    created = created || step == Step::creating;
  }
  struct Left {
    RunResult result;
    std::vector<std::string> listing;
    std::map<std::string, std::vector<std::string>> listings;
    std::map<std::string, std::optional<std::string>> group_files;
  };
  std::vector<Left> left(points.size());
  std::vector<std::function<void()>> jobs;
  for (std::size_t at = 0; at < points.size(); ++at) {
    jobs.push_back([&, at] {
      Scene scene(object, "sub/prog");
      left[at].result = scene.run_faulty(points[at].plan);
      left[at].listing = scene.listing();
      for (const std::string& directory : left[at].listing) {
        left[at].listings[directory] = testing::list_directory(scene.work() / directory);
        const fs::path group_file = scene.work() / directory / "prog.85g";
        if (fs::exists(group_file))
          left[at].group_files[directory] = testing::read_file(group_file);
      }
    });
  }
  run_in_parallel(jobs);

  Study study;
  study.reference = *clean.group_file();
  for (std::size_t at = 0; at < points.size(); ++at) {
    SCOPED_TRACE("VXPACK_FAULT=" + points[at].plan);
    const Expected expected = change.expected(points[at].when);
    const RunResult& result = left[at].result;
    const std::string reason = reason_for(expected, "sub/prog");
    switch (expected.kind) {
      case Expected::cannot_open:
        EXPECT_EQ(result.exit_status, 66);
        EXPECT_EQ(result.standard_error,
                  testing::plain_text({std::string(testing::kCannotOpen), reason}));
        break;
      case Expected::cannot_create:
        EXPECT_EQ(result.exit_status, 73);
        EXPECT_EQ(result.standard_error,
                  testing::plain_text({std::string(testing::kCannotCreate), reason}));
        break;
      case Expected::done:
        EXPECT_EQ(result.exit_status, 0) << result.standard_output;
        EXPECT_TRUE(result.standard_error.ends_with(std::string(testing::kDone) + "\n"));
        break;
      default:
        EXPECT_EQ(result.exit_status, expected.code);
        EXPECT_EQ(result.standard_output, report_for(expected));
        EXPECT_EQ(result.standard_error.find(testing::kDone), std::string::npos);
        EXPECT_TRUE(result.standard_error.ends_with(reason + "\n")) << result.standard_error;
        break;
    }
    EXPECT_EQ(left[at].listing, change.listing);
    // Each directory left holds the object, and the group file as it was or
    // as the run wrote it: the new one only where the run said Done, and
    // in the directory at the path.
    for (const auto& [directory, names] : left[at].listings) {
      SCOPED_TRACE(directory);
      const bool at_the_path = directory == "sub";
      const bool holds_new = expected.kind == Expected::done &&
                             (at_the_path || points[at].when == ChangedWhen::after_commit);
      EXPECT_TRUE(left[at].group_files[directory] ==
                  (holds_new ? study.reference : older_group_file()));
      std::vector<std::string> own = names;
      // A copy taken while the new file was being written holds a copy of
      // it too, which is the copier's and not the run's.
      if (at_the_path && change.listing.size() == 2) {
        std::erase_if(own, [](const std::string& name) { return name.starts_with("prog.85g."); });
        EXPECT_LE(names.size() - own.size(), 1u);
      }
      EXPECT_EQ(own, (std::vector<std::string>{"prog.85g", "prog.obj"}));
    }
  }
  std::cout << "[ faults   ] " << points.size() << " points of a " << change.action << " tried\n";
}

INSTANTIATE_TEST_SUITE_P(RealFaults, ChangedDirectory, ::testing::ValuesIn(kDirectoryChanges),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vxpack::faults
