// What stands at NAME.85g before the run. The run decides from its status
// alone and never opens it to find out: what is not a regular file (or a
// link to one) is refused and left alone, unopened; an older group file is
// replaced without being opened; and one that may be written but not
// replaced (in a shared sticky directory, in a directory the user may not
// write, mounted on its own) is written in place, as a plain create would.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "support/console_text.h"
#include "support/failure_cases.h"
#include "support/group_file.h"
#include "support/mounts.h"
#include "support/objects.h"
#include "support/open_watch.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

namespace fs = std::filesystem;

struct NotAFileCase {
  const char* label;
  // Makes what stands at prog.85g; returns the path to watch for opens.
  std::function<fs::path(const fs::path& directory)> arrange;
  bool needs_root;
};

void PrintTo(const NotAFileCase& target, std::ostream* out) { *out << target.label; }

// A device of its own with the null device's numbers, so that only the run
// could open it.
fs::path null_device(const fs::path& directory) {
  const fs::path device = directory / "null";
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    throw std::runtime_error("cannot make a device");
  }
  return device;
}

class NotAFile : public ::testing::TestWithParam<NotAFileCase> {};

TEST_P(NotAFile, IsRefusedAndNeverOpened) {
  const NotAFileCase& target = GetParam();
  if (target.needs_root && geteuid() != 0) GTEST_SKIP() << "only root may make a device";
  TempDir dir;
  write_file(dir / "prog.obj", make_object("PROG", 100));
  const fs::path watched = target.arrange(dir.path());
  // A reader that waits on a FIFO would be woken by a writer's open.
  const int reader = ::open(watched.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const Snapshot before = snapshot(dir.path());
  const OpenWatch watch(watched);
  ASSERT_TRUE(watch.watching());

  const RunResult result = run_vxpack({"prog"}, {.directory = dir.path()});

  EXPECT_EQ(result.exit_status, 73);
  EXPECT_EQ(console_lines(result.standard_error),
            (std::vector<std::string>{std::string(kCannotCreate), "prog.85g: not a regular file"}));
  EXPECT_EQ(watch.events(), 0) << "the run opened " << watched;
  EXPECT_EQ(snapshot(dir.path()), before);
  ::close(reader);
}

INSTANTIATE_TEST_SUITE_P(Conversion, NotAFile,
                         ::testing::Values(NotAFileCase{"fifo",
                                                        [](const fs::path& dir) {
                                                          mkfifo((dir / "prog.85g").c_str(), 0666);
                                                          return dir / "prog.85g";
                                                        },
                                                        false},
                                           NotAFileCase{"link_to_a_fifo",
                                                        [](const fs::path& dir) {
                                                          mkfifo((dir / "pipe").c_str(), 0666);
                                                          fs::create_symlink("pipe",
                                                                             dir / "prog.85g");
                                                          return dir / "pipe";
                                                        },
                                                        false},
                                           NotAFileCase{"device",
                                                        [](const fs::path& dir) {
                                                          const fs::path device = null_device(dir);
                                                          fs::rename(device, dir / "prog.85g");
                                                          return dir / "prog.85g";
                                                        },
                                                        true},
                                           NotAFileCase{"link_to_a_device",
                                                        [](const fs::path& dir) {
                                                          const fs::path device = null_device(dir);
                                                          fs::create_symlink("null",
                                                                             dir / "prog.85g");
                                                          return device;
                                                        },
                                                        true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Targets, AnOlderGroupFileIsReplacedUnopened) {
  // Directly, and through a link, which is replaced while the file it led
  // to stays as it was.
  for (const bool through_a_link : {false, true}) {
    SCOPED_TRACE(through_a_link ? "through a link" : "directly");
    TempDir dir;
    const std::string object = make_object("PROG", 100);
    write_file(dir / "prog.obj", object);
    const fs::path older = dir / (through_a_link ? "older.85g" : "prog.85g");
    write_file(older, older_group_file());
    if (through_a_link) fs::create_symlink("older.85g", dir / "prog.85g");
    const OpenWatch watch(older);
    ASSERT_TRUE(watch.watching());

    const RunResult result = run_vxpack({"prog"}, {.directory = dir.path()});

    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(watch.events(), 0) << "the run opened the older group file";
    EXPECT_FALSE(fs::is_symlink(dir / "prog.85g"));
    EXPECT_EQ(read_file(dir / "prog.85g"), expected_group_file("prog", object, 0xFD));
    if (through_a_link) {
      EXPECT_EQ(read_file(older), older_group_file());
    }
  }
}

// A group file that may be written but not replaced, and who runs.
struct InPlaceCase {
  const char* label;
  // Makes the directory `work` and its older prog.85g, the object besides.
  std::function<void(const fs::path& root, const fs::path& work)> arrange;
  // Whom it runs as: the unprivileged user, in these groups besides.
  bool unprivileged;
  std::vector<gid_t> groups;
  bool needs_root;
};

void PrintTo(const InPlaceCase& in_place, std::ostream* out) { *out << in_place.label; }

// The group and the other member of a shared directory.
constexpr gid_t kClub = 2000;
constexpr uid_t kOtherMember = 65533;

class WrittenInPlace : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(WrittenInPlace, EndsDoneWithTheRightBytesInTheSameFile) {
  const InPlaceCase& in_place = GetParam();
  if (in_place.needs_root && geteuid() != 0) {
    GTEST_SKIP() << "needs root, to give files to other users or to mount";
  }
  if (in_place.needs_root) {
    if (const std::string why = enter_private_mount_namespace(); !why.empty()) {
      GTEST_SKIP() << why;
    }
  }
  TempDir root;
  const fs::path work = root / "work";
  fs::create_directory(work);
  const std::string object = make_object("SHARED", 700);
  write_file(work / "demo.obj", object);
  fs::permissions(work / "demo.obj", fs::perms(0644));
  write_file(work / "demo.85g", older_group_file());
  Mount bound;
  in_place.arrange(root.path(), work);
  if (fs::exists(root / "elsewhere.85g")) {
    ASSERT_TRUE(bound.bind(root / "elsewhere.85g", work / "demo.85g")) << bound.problem();
  }
  struct stat before;
  ASSERT_EQ(::stat((work / "demo.85g").c_str(), &before), 0);

  const UnprivilegedRunner unprivileged;
  RunOptions options{.directory = work};
  if (in_place.unprivileged) options = unprivileged.as_user(options);
  options.more_groups = in_place.groups;
  const RunResult result =
      run(in_place.unprivileged ? unprivileged.binary() : vxpack_binary(), {"demo"}, options);

  EXPECT_EQ(result.exit_status, 0) << result.standard_error << result.standard_output;
  EXPECT_EQ(console_lines(result.standard_error), done_lines(object.size()));
  EXPECT_EQ(read_file(work / "demo.85g"), expected_group_file("demo", object, 0xFD));
  struct stat after;
  ASSERT_EQ(::stat((work / "demo.85g").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "not the same file";
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(list_directory(work), (std::vector<std::string>{"demo.85g", "demo.obj"}));
  if (fs::exists(root / "elsewhere.85g")) {
    bound.unmount();
    EXPECT_EQ(read_file(root / "elsewhere.85g"), expected_group_file("demo", object, 0xFD));
  }
}

INSTANTIATE_TEST_SUITE_P(Conversion, WrittenInPlace,
                         ::testing::Values(
                             // drwxrwsr-t root:club, another member's file at 0664.
                             InPlaceCase{"another_members_file_in_a_sticky_shared_directory",
                                         [](const fs::path&, const fs::path& work) {
                                           ASSERT_EQ(lchown(work.c_str(), 0, kClub), 0);
                                           fs::permissions(work, fs::perms(03775));
                                           ASSERT_EQ(lchown((work / "demo.85g").c_str(),
                                                            kOtherMember, kClub),
                                                     0);
                                           fs::permissions(work / "demo.85g", fs::perms(0664));
                                         },
                                         true,
                                         {kClub},
                                         true},
                             InPlaceCase{"writable_file_in_a_directory_the_user_may_not_write",
                                         [](const fs::path&, const fs::path& work) {
                                           fs::permissions(work / "demo.85g", fs::perms(0666));
                                           fs::permissions(work, fs::perms(0555));
                                         },
                                         true,
                                         {},
                                         false},
                             // Its old bytes run on far past the new ones: cut to the new length.
                             InPlaceCase{"file_longer_than_the_new_one",
                                         [](const fs::path&, const fs::path& work) {
                                           write_file(work / "demo.85g", std::string(5000, 'x'));
                                           fs::permissions(work / "demo.85g", fs::perms(0666));
                                           fs::permissions(work, fs::perms(0555));
                                         },
                                         true,
                                         {},
                                         false},
                             // The largest old content that is kept for the undo.
                             InPlaceCase{"file_as_large_as_is_kept",
                                         [](const fs::path&, const fs::path& work) {
                                           const std::string old(kLargestContentKept, 'x');
                                           write_file(work / "demo.85g", old);
                                           fs::permissions(work / "demo.85g", fs::perms(0666));
                                           fs::permissions(work, fs::perms(0555));
                                         },
                                         true,
                                         {},
                                         false},
                             // As containers mount a single file.
                             InPlaceCase{"file_mounted_on_its_own",
                                         [](const fs::path& root, const fs::path&) {
                                           write_file(root / "elsewhere.85g", older_group_file());
                                         },
                                         false,
                                         {},
                                         true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vxpack::testing
