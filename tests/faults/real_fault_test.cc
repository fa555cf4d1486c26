// Faults that really happen on disk, not simulated by the seam: a full disk,
// a file-size limit, an object file that shrinks or grows while it is read,
// and a directory that disappears during the run.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "faults/fault_cases.h"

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
  check_outcome(label, failing_write_at(limit, study.object.size()), outcome, study.reference,
                listing);
}

// Puts this test process in a mount namespace of its own, so that a tmpfs
// mounted in it is seen by no one else. Empty when that worked, else why
// not. As root a plain mount namespace; else one inside a user namespace in
// which this user is root (possible only while the process has one thread).
std::string enter_private_mount_namespace() {
  static const std::string why_not = []() -> std::string {
    const uid_t user = geteuid();
    const gid_t group = getegid();
    if (user == 0 ? unshare(CLONE_NEWNS) != 0 : unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return std::string("no private mount namespace: ") + std::strerror(errno);
    }
    if (user != 0) {
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << user << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << group << " 1";
    }
    // Mounts made here must not spread back to where we came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    return "";
  }();
  return why_not;
}

// A tmpfs of `pages` pages mounted on `point` while in scope.
class SmallDisk {
 public:
  SmallDisk(const fs::path& point, int pages) : point_(point) {
    fs::create_directories(point);
    const std::string options = "size=" + std::to_string(pages * page_size()) + ",mode=0777";
    mounted_ = mount("tmpfs", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(point_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  static std::uint64_t page_size() { return static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)); }
  std::uint64_t free_pages() const {
    struct statvfs status;
    if (statvfs(point_.c_str(), &status) != 0) return 0;
    return status.f_bavail * status.f_frsize / page_size();
  }

 private:
  fs::path point_;
  bool mounted_ = false;
};

struct FullDiskCase {
  std::size_t object_size;
  std::uint64_t free_pages;  // left on the disk when the run starts
};

TEST(RealFaults, FullDiskAtEachPartOfTheGroupFile) {
  if (const std::string why = enter_private_mount_namespace(); !why.empty()) GTEST_SKIP() << why;
  const std::uint64_t page = SmallDisk::page_size();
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
    SmallDisk disk(dir / "disk", 64);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    testing::write_file(dir / "disk" / "prog.obj", study.object);
    testing::write_file(dir / "disk" / "prog.85g", older_group_file());
    const std::uint64_t free_pages = disk.free_pages();
    ASSERT_GT(free_pages, disk_case.free_pages);
    testing::write_file(dir / "disk" / "filler",
                        std::string((free_pages - disk_case.free_pages) * page, 'f'));
    ASSERT_EQ(disk.free_pages(), disk_case.free_pages) << "the disk could not be filled exactly";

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

TEST(RealFaults, ObjectFileThatShrinksOrGrowsWhileRead) {
  // The file is changed on disk right before the read named: the title
  // scan's, a block's or the look beyond the end.
  Study study;
  if (!study_input(object_of_size(5000), study)) return;
  const ReportPlace title_scan{Site::title_scan}, beyond_the_end{Site::object_end};
  const auto block = [](int number) { return ReportPlace{Site::block_read, number}; };
  const auto stop = [](ReportPlace place) {
    return Expected{.kind = Expected::failure_stop, .code = 100, .place = place};
  };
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

class VanishingDirectory : public ::testing::TestWithParam<std::string> {};

TEST_P(VanishingDirectory, AtEachFileSystemCall) {
  // NAME has a directory part; at each file-system call in turn that
  // directory is removed with everything in it, or moved away. What is open
  // stays usable, so the run gets as far as the rename, which finds no
  // directory; the new file goes, wherever its directory went.
  const bool moved = GetParam() == "move-directory";
  const std::string object = object_of_size(5000);
  Scene clean(object, "sub/prog");
  ASSERT_EQ(clean.run_faulty("").exit_status, 0);
  const std::vector<TraceEntry> trace = read_trace(clean.trace_path());
  std::string problem;
  const auto places = places_of(trace, object.size(), problem);
  if (!places) return skip_for_the_contract(problem);

  // Gone from the call named on, the directory fails the first call after
  // it that goes by path: the open, the create or the rename.
  std::vector<FaultCase> cases;
  long overall = 0;
  bool opened = false, created = false;
  for (std::size_t at = 0; at < trace.size(); ++at) {
    if (trace[at].is_console()) continue;
    Expected expected{
        .kind = Expected::failure_stop, .code = 2, .place = {Site::group_file_commit}};
    if (!opened) expected = {.kind = Expected::cannot_open, .system_error = ENOENT};
    if (opened && !created) {
      expected = {
          .kind = Expected::cannot_create, .system_error = ENOENT, .directory_refused = true};
    }
    opened = opened || (*places)[at].step == Step::opening;
    created = created || (*places)[at].step == Step::creating;
    cases.push_back({"any:" + std::to_string(++overall) + ":" + GetParam(), expected});
  }
  struct Left {
    RunResult result;
    std::vector<std::string> listing, moved_listing;
    std::optional<std::string> moved_group_file;
  };
  std::vector<Left> left(cases.size());
  std::vector<std::function<void()>> jobs;
  for (std::size_t at = 0; at < cases.size(); ++at) {
    jobs.push_back([&, at] {
      Scene scene(object, "sub/prog");
      left[at].result = scene.run_faulty(cases[at].plan);
      left[at].listing = scene.listing();
      if (fs::is_directory(scene.work() / "sub.moved")) {
        left[at].moved_listing = testing::list_directory(scene.work() / "sub.moved");
        left[at].moved_group_file = testing::read_file(scene.work() / "sub.moved" / "prog.85g");
      }
    });
  }
  run_in_parallel(jobs);
  for (std::size_t at = 0; at < cases.size(); ++at) {
    SCOPED_TRACE("VXPACK_FAULT=" + cases[at].plan);
    const Expected& expected = cases[at].expected;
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
      default:
        EXPECT_EQ(result.exit_status, expected.code);
        EXPECT_EQ(result.standard_output, report_for(expected));
        EXPECT_TRUE(result.standard_error.ends_with(reason + "\n")) << result.standard_error;
        break;
    }
    if (moved) {
      // The moved directory holds just what it held, the older group file
      // unchanged; nothing was made in its old place.
      EXPECT_EQ(left[at].listing, std::vector<std::string>{"sub.moved"});
      EXPECT_EQ(left[at].moved_listing, (std::vector<std::string>{"prog.85g", "prog.obj"}));
      EXPECT_TRUE(left[at].moved_group_file == older_group_file());
    } else {
      EXPECT_EQ(left[at].listing, std::vector<std::string>{});
    }
  }
  std::cout << "[ faults   ] " << cases.size() << " points of a vanishing directory tried\n";
}

INSTANTIATE_TEST_SUITE_P(RealFaults, VanishingDirectory,
                         ::testing::Values("remove-directory", "move-directory"),
                         [](const auto& info) {
                           return info.param == "move-directory" ? "Moved" : "Removed";
                         });

}  // namespace
}  // namespace vxpack::faults
