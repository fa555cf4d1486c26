// "Done." holds across a power cut: an ext4 file system of the test's own,
// on a loop device, is shut down right after the run as a power cut stops
// it (no data written after; the journal's pending changes written first,
// or lost as well), then mounted again; the group file must be whole, made
// new, replacing an older one (also without ext4's rename heuristic,
// noauto_da_alloc) and written in place. And where the disk cannot take the
// data, the run's flush says so and the older file stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "support/console_text.h"
#include "support/failure_cases.h"
#include "support/group_file.h"
#include "support/mounts.h"
#include "support/objects.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDiskBytes = 32 << 20;

struct PowerCutCase {
  const char* label;
  bool over_older_file;
  const char* mount_options;
  // Written in place: the directory is not the runner's to write.
  bool in_place;
};

void PrintTo(const PowerCutCase& power_cut, std::ostream* out) { *out << power_cut.label; }

class PowerCut : public ::testing::TestWithParam<std::tuple<PowerCutCase, bool>> {};

TEST_P(PowerCut, RightAfterDoneLeavesTheWholeGroupFile) {
  const auto& [power_cut, journal_written] = GetParam();
  if (const std::string why = ext4_mounts_unavailable(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const fs::path image = dir / "disk.img", disk = dir / "disk";
  ASSERT_EQ(make_ext4_image(image, kDiskBytes), "");
  Mount mount;
  ASSERT_TRUE(mount.ext4(image, disk, power_cut.mount_options)) << mount.problem();

  const std::string object = make_object("POWER", 30000);
  write_file(disk / "prog.obj", object);
  if (power_cut.over_older_file) write_file(disk / "prog.85g", older_group_file());
  if (power_cut.in_place) {
    fs::permissions(disk / "prog.85g", fs::perms(0666));
    fs::permissions(disk, fs::perms(0555));
  }
  // What stood before the run is on the disk: only the run's writes are
  // at stake.
  ASSERT_TRUE(mount.write_out()) << mount.problem();

  const UnprivilegedRunner unprivileged;
  const RunOptions options{.directory = disk};
  const RunResult result =
      power_cut.in_place ? unprivileged.run({"prog"}, options) : run_vxpack({"prog"}, options);
  ASSERT_EQ(result.exit_status, 0) << result.standard_error << result.standard_output;
  ASSERT_EQ(console_lines(result.standard_error).back(), kDone);
  ASSERT_TRUE(mount.cut_power(journal_written)) << mount.problem();
  mount.unmount();

  ASSERT_TRUE(mount.ext4(image, disk)) << mount.problem();
  EXPECT_EQ(read_file(disk / "prog.85g"), expected_group_file("prog", object, 0xFD));
  EXPECT_EQ(list_directory(disk), (std::vector<std::string>{"lost+found", "prog.85g", "prog.obj"}));
}

INSTANTIATE_TEST_SUITE_P(
    Conversion, PowerCut,
    ::testing::Combine(::testing::Values(PowerCutCase{"new_file", false, "", false},
                                         PowerCutCase{"replacing_an_older_file", true, "", false},
                                         PowerCutCase{"replacing_without_the_rename_heuristic",
                                                      true, "noauto_da_alloc", false},
                                         PowerCutCase{"written_in_place", true, "", true}),
                       ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).label) +
             (std::get<1>(info.param) ? "_journal_written" : "_journal_lost");
    });

TEST(PowerCut, RightAfterVxinfoExtractsTheObjectIsWhole) {
  // vxinfo extracts through the same replacement as vxpack's group file.
  if (const std::string why = ext4_mounts_unavailable(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const fs::path image = dir / "disk.img", disk = dir / "disk";
  ASSERT_EQ(make_ext4_image(image, kDiskBytes), "");
  Mount mount;
  ASSERT_TRUE(mount.ext4(image, disk)) << mount.problem();
  const std::string object = make_object("OUT", 30000);
  write_file(disk / "prog.85g", expected_group_file("prog", object, 0xFD));
  fs::create_directory(disk / "out");
  write_file(disk / "out" / "prog.obj", "an older object");
  ASSERT_TRUE(mount.write_out()) << mount.problem();

  const RunResult result = run_vxinfo({"-xf", "-C", "out", "prog.85g"}, {.directory = disk});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  ASSERT_TRUE(mount.cut_power(false)) << mount.problem();
  mount.unmount();

  ASSERT_TRUE(mount.ext4(image, disk)) << mount.problem();
  EXPECT_EQ(read_file(disk / "out" / "prog.obj"), object);
  EXPECT_EQ(list_directory(disk / "out"), std::vector<std::string>{"prog.obj"});
}

TEST(PowerCut, WriteBackThatFailsIsReportedAndTheOlderFileStays) {
  // The ext4 file system's image lies on a tmpfs that is then filled: what
  // the run writes is taken into memory, and fails only on its way to the
  // disk, as on a thin-provisioned or failing disk.
  if (const std::string why = ext4_mounts_unavailable(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const fs::path backing = dir / "backing", disk = dir / "disk";
  Mount backing_mount;
  ASSERT_TRUE(backing_mount.tmpfs(backing, 8 << 20)) << backing_mount.problem();
  ASSERT_EQ(make_ext4_image(backing / "disk.img", kDiskBytes), "");
  Mount mount;
  ASSERT_TRUE(mount.ext4(backing / "disk.img", disk)) << mount.problem();
  const std::string object = make_object("LOST", 30000);
  write_file(disk / "prog.obj", object);
  write_file(disk / "prog.85g", older_group_file());
  ASSERT_TRUE(mount.write_out()) << mount.problem();
  ASSERT_GT(fill_file_system(backing / "filler"), 0u);

  const RunResult result = run_vxpack({"prog"}, {.directory = disk});

  // The loop device passes the backing file's "no space" on, or a plain
  // I/O error where the kernel does not tell them apart.
  const ReportPlace commit{Site::group_file_commit};
  EXPECT_TRUE(result.standard_output == runtime_error_report(101, commit) ||
              result.standard_output == runtime_error_report(160, commit))
      << result.standard_output;
  EXPECT_TRUE(result.exit_status == 101 || result.exit_status == 160) << result.exit_status;
  const std::vector<std::string> console = console_lines(result.standard_error);
  EXPECT_EQ(std::find(console.begin(), console.end(), kDone), console.end());
  EXPECT_EQ(read_file(disk / "prog.85g"), older_group_file());
  EXPECT_EQ(list_directory(disk), (std::vector<std::string>{"lost+found", "prog.85g", "prog.obj"}));
}

}  // namespace
}  // namespace vxpack::testing
