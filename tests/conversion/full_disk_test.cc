// A disk that fills while the group file is written: a tmpfs of its own in
// a private mount namespace, filled up before the run.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "support/console_text.h"
#include "support/failure_cases.h"
#include "support/objects.h"
#include "support/run_contract.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

namespace fs = std::filesystem;

// What puts the script in a mount namespace of its own: as root a plain one,
// else one inside a user namespace where this user is root.
std::vector<std::string> private_mount_namespace() {
  if (geteuid() == 0) return {"--mount"};
  return {"--map-root-user", "--mount"};
}

// Why a private tmpfs cannot be had here, or empty when it can.
std::string private_tmpfs_unavailable() {
  TempDir probe;
  std::vector<std::string> arguments = private_mount_namespace();
  arguments.insert(arguments.end(),
                   {"sh", "-c", "mount -t tmpfs -o size=16k tmpfs \"$0\"", probe.path().string()});
  const RunResult result = run("/usr/bin/unshare", arguments);
  if (result.exit_status == 0) return "";
  return "this system allows no private tmpfs mount: " + result.standard_error;
}

struct FullDiskCase {
  const char* label;
  // Bytes left free on the tmpfs when the run starts.
  int free;
  bool over_existing_group_file;
  // The write that fails: the header's, or a block's (which one depends on
  // how the tmpfs counts its pages).
  Site site;
};

// Whether `report` is the full disk's report from a write at `site`.
bool is_full_disk_report(const std::string& report, Site site, std::uint64_t object_size) {
  for (int detail = 0; detail * kBlockSize < object_size; ++detail) {
    if (report == runtime_error_report(101, {site, detail})) return true;
    if (site != Site::block_write) break;
  }
  return false;
}

void PrintTo(const FullDiskCase& disk, std::ostream* out) { *out << disk.label; }

// Runs `vxpack prog` in `directory`'s disk/, a full tmpfs (full_disk.sh's
// FREE is `free`) that first takes the files of its stage/; what stood on
// it afterwards is copied to its out/.
RunResult run_on_a_full_tmpfs(const fs::path& directory, const std::string& free) {
  std::vector<std::string> arguments = private_mount_namespace();
  arguments.insert(arguments.end(), {"sh", VXPACK_FULL_DISK_SCRIPT, (directory / "disk").string(),
                                     (directory / "stage").string(), (directory / "out").string(),
                                     free, vxpack_binary(), "prog"});
  return run("/usr/bin/unshare", arguments);
}

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, StopsWithCode101AndChangesNothing) {
  const FullDiskCase& disk = GetParam();
  if (const std::string reason = private_tmpfs_unavailable(); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  TempDir dir;
  const fs::path mount_point = dir / "disk", stage = dir / "stage", out = dir / "out";
  fs::create_directories(mount_point);
  fs::create_directories(stage);
  fs::create_directories(out);
  // Five pages, where the disk keeps two at the most.
  const std::string object = make_object("FULL", 20000);
  write_file(stage / "prog.obj", object);
  if (disk.over_existing_group_file) write_file(stage / "prog.85g", older_group_file());
  const Snapshot before = snapshot(stage);

  const RunResult result = run_on_a_full_tmpfs(dir.path(), std::to_string(disk.free));

  ASSERT_NE(result.exit_status, 120)
      << "the full tmpfs could not be set up: " << result.standard_error;
  EXPECT_EQ(result.exit_status, 101) << result.standard_error;
  EXPECT_TRUE(is_full_disk_report(result.standard_output, disk.site, object.size()))
      << result.standard_output;
  const std::vector<std::string> console = console_lines(result.standard_error);
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(console.front(), kFilesOpened);
  EXPECT_EQ(console.back(), report_reason("prog", 101, disk.site));
  EXPECT_EQ(std::find(console.begin(), console.end(), kDone), console.end());
  Snapshot after = snapshot(out);
  ASSERT_EQ(after.erase("filler"), 1u);
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Conversion, FullDisk,
    ::testing::Values(FullDiskCase{"no_space_for_the_header", 0, false, Site::header},
                      FullDiskCase{"no_space_for_the_header_over_existing", 0, true, Site::header},
                      FullDiskCase{"full_during_the_copy", 8192, false, Site::block_write},
                      FullDiskCase{"full_during_the_copy_over_existing", 8192, true,
                                   Site::block_write}),
    [](const auto& info) { return std::string(info.param.label); });

// No inode left for the new file: the directory can take no file, and the
// line says so, whether the group file is new or replaces an older one.
TEST(FullDiskAtTheCreate, NoFileCanBeMadeAndTheLineNamesTheDirectory) {
  if (const std::string reason = private_tmpfs_unavailable(); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  for (const bool over_existing_group_file : {false, true}) {
    SCOPED_TRACE(over_existing_group_file ? "over an older group file" : "a new group file");
    TempDir dir;
    for (const char* part : {"disk", "stage", "out"}) fs::create_directories(dir / part);
    write_file(dir / "stage" / "prog.obj", make_object("FULL", 100));
    if (over_existing_group_file) write_file(dir / "stage" / "prog.85g", older_group_file());
    const Snapshot before = snapshot(dir / "stage");

    const RunResult result = run_on_a_full_tmpfs(dir.path(), "no-inode");

    ASSERT_NE(result.exit_status, 120)
        << "the full tmpfs could not be set up: " << result.standard_error;
    EXPECT_EQ(result.exit_status, 73) << result.standard_error;
    EXPECT_EQ(
        console_lines(result.standard_error),
        (std::vector<std::string>{std::string(kCannotCreate), directory_refused("prog", ENOSPC)}));
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(snapshot(dir / "out"), before);
  }
}

}  // namespace
}  // namespace vxpack::testing
