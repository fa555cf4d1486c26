// vxinfo --extract onto a FAT file system through FUSE, as a USB stick is
// mounted where no kernel driver serves it: a file system that renames
// only by replacing, makes no second names, keeps no modes and ignores the
// case of letters. Every program is written, none ever replaces a file
// without --force, and none replaces an object written earlier in the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "link_file_maker.h"
#include "support/console_text.h"
#include "support/files.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr long kFuseMagic = 0x65735546;

// A FAT image of a few megabytes mounted on `point` by fusefat, run in the
// foreground as this test's child: unmounted, and the child ended, however
// the test ends.
class FatMount {
 public:
  explicit FatMount(const std::filesystem::path& directory)
      : image_(directory / "stick.img"), point_(directory / "stick") {
    const std::string fusefat = VXINFO_FUSEFAT;
    const std::string mkfs = VXINFO_MKFS_FAT;
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      missing_ = "no FUSE here (/dev/fuse cannot be opened)";
      return;
    }
    write_file(image_, std::string());
    std::filesystem::resize_file(image_, 8 << 20);
    if (run(mkfs, {image_.string()}).exit_status != 0) {
      missing_ = "mkfs.fat cannot make an image";
      return;
    }
    std::filesystem::create_directory(point_);
    child_ = fork();
    if (child_ == 0) {
      // Its own chatter goes nowhere.
      const int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
      dup2(null_device, STDOUT_FILENO);
      dup2(null_device, STDERR_FILENO);
      execl(fusefat.c_str(), "fusefat", "-f", "-o", "rw+", image_.c_str(), point_.c_str(), nullptr);
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct statfs status {};
    while (statfs(point_.c_str(), &status) != 0 || status.f_type != kFuseMagic) {
      int ended = 0;
      if (waitpid(child_, &ended, WNOHANG) == child_ ||
          std::chrono::steady_clock::now() > deadline) {
        child_ = -1;
        missing_ = "fusefat cannot mount here";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~FatMount() {
    if (child_ <= 0) return;
    run(fusermount_, {"-u", point_.string()});
    kill(child_, SIGTERM);
    waitpid(child_, nullptr, 0);
  }
  FatMount(const FatMount&) = delete;
  FatMount& operator=(const FatMount&) = delete;

  // Why there is no mount, or empty.
  const std::string& missing() const { return missing_; }
  const std::filesystem::path& point() const { return point_; }

 private:
  std::filesystem::path image_;
  std::filesystem::path point_;
  std::string fusermount_ = VXINFO_FUSERMOUNT;
  pid_t child_ = -1;
  std::string missing_;
};

TEST(VxinfoOnFat, EveryProgramIsWrittenAndNoneReplacesAFile) {
  TempDir dir;
  const FatMount fat(dir.path());
  if (!fat.missing().empty()) GTEST_SKIP() << fat.missing();
  const std::string one = sample_object(300, "One");
  const std::string two = sample_object(200, "Two");
  const std::string three = sample_object(100, "Three");
  // Two of one name, and one whose name differs only in the case of its
  // letters, which FAT takes for the same.
  write_file(dir / "three.85g", make_link_file({{"hello", 0x0C, shell_program_data(one, 0xFD)},
                                                {"hello", 0x0C, shell_program_data(two, 0xDD)},
                                                {"HELLO", 0x0C, shell_program_data(three, 0x66)}})
                                    .bytes);
  const std::string target = (fat.point() / "src").string();

  const RunResult first = run_vxinfo({"-x", "-C", target, "three.85g"}, {.directory = dir.path()});
  EXPECT_EQ(first.exit_status, 0) << first.standard_error;
  EXPECT_EQ(first.standard_error, "");
  EXPECT_THAT(first.standard_output,
              HasSubstr("    wrote " + target + "/hello.obj, packed again by: vxpack hello\n"));
  EXPECT_THAT(first.standard_output,
              HasSubstr("    wrote " + target + "/hello-2.obj (" + target +
                        "/hello.obj holds an object written before), packed again as hello.obj "
                        "in a directory of its own by: vxpack hello vx\n"));
  EXPECT_EQ(read_file(fat.point() / "src" / "hello.obj"), one);
  EXPECT_EQ(read_file(fat.point() / "src" / "hello-2.obj"), two);
  EXPECT_EQ(read_file(fat.point() / "src" / "HELLO-3.obj"), three);
  EXPECT_EQ(list_directory(fat.point() / "src").size(), 3u);

  // Again without --force: each name is taken, and nothing is replaced.
  write_file(dir / "other.85g",
             make_link_file({{"hello", 0x0C, shell_program_data(three, 0xFD)}}).bytes);
  const RunResult kept = run_vxinfo({"-x", "-C", target, "other.85g"}, {.directory = dir.path()});
  EXPECT_EQ(kept.exit_status, 73);
  EXPECT_EQ(kept.standard_error, vxinfo_not_overwritten(target + "/hello.obj") + "\n");
  EXPECT_EQ(read_file(fat.point() / "src" / "hello.obj"), one);

  // With --force the object is replaced; the mode the file system cannot
  // change is the one it gives every file.
  const RunResult forced =
      run_vxinfo({"-xf", "-C", target, "other.85g"}, {.directory = dir.path()});
  EXPECT_EQ(forced.exit_status, 0) << forced.standard_error;
  EXPECT_THAT(forced.standard_error, Not(HasSubstr("system error")));
  EXPECT_EQ(read_file(fat.point() / "src" / "hello.obj"), three);
  EXPECT_EQ(list_directory(fat.point() / "src").size(), 3u);
}

TEST(VxinfoOnFat, ACopyThatFindsNoRoomLeavesNothing) {
  TempDir dir;
  const FatMount fat(dir.path());
  if (!fat.missing().empty()) GTEST_SKIP() << fat.missing();
  // Room for the new file, not for its copy under the target's name.
  const std::string object = sample_object(30000, "Big");
  struct statvfs room {};
  ASSERT_EQ(statvfs(fat.point().c_str(), &room), 0);
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
  write_file(fat.point() / "filler", std::string(free_bytes - 45000, 'f'));
  write_file(dir / "big.85g",
             make_link_file({{"big", 0x0C, shell_program_data(object, 0xFD)}}).bytes);
  const std::string target = fat.point().string();
  const RunResult result = run_vxinfo({"-x", "-C", target, "big.85g"}, {.directory = dir.path()});
  EXPECT_EQ(result.exit_status, 73);
  // fusefat says EPERM where it has no room: whatever the words, the line
  // is the one of a write refused.
  EXPECT_THAT(result.standard_error,
              ::testing::StartsWith(vxinfo_cannot_write(target + "/big.obj", std::string_view())));
  EXPECT_EQ(list_directory(fat.point()), std::vector<std::string>{"filler"});
}

}  // namespace
}  // namespace vxpack::testing
