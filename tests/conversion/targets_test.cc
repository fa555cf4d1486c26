// What stands at NAME.85g before the run. The run decides from its status
// alone and never opens it to find out: what is not a regular file (or a
// link to one) is refused and left alone, unopened; an older group file is
// replaced without being opened; and one that may be written but not
// replaced (in a shared sticky directory, in a directory the user may not
// write, mounted on its own) is written in place, as a plain create would.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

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
            (std::vector<std::string>{std::string(kCannotCreate),
                                      target_refused("prog", kNotARegularFile)}));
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

// The kernel's rule on following links in a sticky directory, set for a
// test and put back after it. It is the whole system's: only root may set
// it, where /proc/sys may be written.
// The tests that set it take turns (CTest runs them in parallel), through
// a lock on a file that every one of them opens.
class ProtectedSymlinks {
 public:
  explicit ProtectedSymlinks(int value)
      : lock_(::open(kLockPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) return;
    std::ifstream current(kPath);
    if (!(current >> before_)) return;
    std::ofstream(kPath) << value;
    std::ifstream now(kPath);
    int found = -1;
    set_ = now >> found && found == value;
  }
  ~ProtectedSymlinks() {
    if (before_ >= 0) std::ofstream(kPath) << before_;
    if (lock_ >= 0) ::close(lock_);
  }
  ProtectedSymlinks(const ProtectedSymlinks&) = delete;
  ProtectedSymlinks& operator=(const ProtectedSymlinks&) = delete;
  bool set() const { return set_; }

 private:
  static constexpr const char* kPath = "/proc/sys/fs/protected_symlinks";
  static constexpr const char* kLockPath = "/tmp/vxpack-tests-protected-symlinks.lock";
  int lock_;
  int before_ = -1;
  bool set_ = false;
};

// Who owns the file a planted link leads to.
enum class LinkedOwner { runner, root, third_user };

struct PlantedLinkCase {
  std::string label;
  LinkedOwner owner;
  int protected_symlinks;
  // vxpack, or vxinfo extracting with or without -f.
  std::string program;
};

void PrintTo(const PlantedLinkCase& planted, std::ostream* out) { *out << planted.label; }

constexpr uid_t kPlanter = 65533;
constexpr uid_t kThirdUser = 65532;

class PlantedLink : public ::testing::TestWithParam<PlantedLinkCase> {};

// Another user plants a link at the name the run is to write, in a shared
// sticky directory, leading to a file of the planter's choice, one that a
// plain create by the runner could write. The run refuses it, whatever
// the kernel's rule on following such links, and nothing is written
// anywhere: the link's target keeps its bytes.
TEST_P(PlantedLink, IsNeverWrittenThrough) {
  const PlantedLinkCase& planted = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as two other users";
  TempDir root;
  const fs::path shared = root / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(01777));
  const fs::path chosen = root / "chosen";
  const std::string precious = "a file the planter chose, to be kept byte for byte\n";
  write_file(chosen, precious);
  const UnprivilegedRunner runner(planted.program == "vxpack" ? vxpack_binary() : vxinfo_binary());
  const uid_t owner = planted.owner == LinkedOwner::runner ? runner.user()
                      : planted.owner == LinkedOwner::root ? 0
                                                           : kThirdUser;
  ASSERT_EQ(lchown(chosen.c_str(), owner, owner), 0);
  fs::permissions(chosen, planted.owner == LinkedOwner::runner ? fs::perms(0644) : fs::perms(0666));

  std::vector<std::string> arguments;
  std::string target;
  if (planted.program == "vxpack") {
    write_file(shared / "p.obj", make_object("PLANTED", 100));
    give_to_unprivileged_user(shared / "p.obj");
    arguments = {"p"};
    target = "p.85g";
  } else {
    write_file(shared / "in.85g", expected_group_file("p", make_object("PLANTED", 100), 0xFD));
    give_to_unprivileged_user(shared / "in.85g");
    arguments = {"-x"};
    if (planted.program == "vxinfo -x -f") arguments.push_back("-f");
    arguments.insert(arguments.end(), {"in.85g"});
    target = "p.obj";
  }
  fs::create_symlink(chosen, shared / target);
  ASSERT_EQ(lchown((shared / target).c_str(), kPlanter, kPlanter), 0);
  // Looked at without following the link: another test may set the rule.
  const std::vector<std::string> before = list_directory(shared);

  RunResult result;
  {
    // Only while the run runs: the test's own looks follow the link.
    const ProtectedSymlinks rule(planted.protected_symlinks);
    if (!rule.set()) GTEST_SKIP() << "needs a /proc/sys/fs/protected_symlinks root may set";
    result = runner.run(arguments, {.directory = shared});
  }

  EXPECT_EQ(result.exit_status, 73) << result.standard_error;
  if (planted.program == "vxpack") {
    EXPECT_EQ(console_lines(result.standard_error),
              (std::vector<std::string>{std::string(kCannotCreate),
                                        target_refused("p", kLinkOfAnotherUser)}));
  } else if (planted.program == "vxinfo -x -f") {
    EXPECT_EQ(result.standard_error, vxinfo_cannot_write(target, kLinkOfAnotherUser) + "\n");
  } else {
    EXPECT_EQ(result.standard_error, vxinfo_not_overwritten(target) + "\n");
  }
  EXPECT_EQ(read_file(chosen), precious);
  EXPECT_EQ(fs::read_symlink(shared / target), chosen);
  EXPECT_EQ(list_directory(shared), before);
}

std::vector<PlantedLinkCase> planted_link_cases() {
  std::vector<PlantedLinkCase> cases;
  for (const auto& [program, label] : {std::pair{"vxpack", "vxpack"},
                                       {"vxinfo -x -f", "vxinfo_forced"},
                                       {"vxinfo -x", "vxinfo"}}) {
    for (const auto& [owner, whose] : {std::pair{LinkedOwner::runner, "runners_own_file"},
                                       {LinkedOwner::root, "roots_file"},
                                       {LinkedOwner::third_user, "third_users_file"}}) {
      for (const int rule : {0, 1}) {
        cases.push_back(
            {std::string(label) + "_to_" + whose + "_protected_symlinks_" + std::to_string(rule),
             owner, rule, program});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Conversion, PlantedLink, ::testing::ValuesIn(planted_link_cases()),
                         [](const auto& info) { return info.param.label; });

// A file-size limit below the size of what a run writes in place: the run
// fails with 101 and the old bytes are back, however far below the limit
// is, the old file's size included, and however the old file and the new
// compare in length; never "not restored" over a file that is whole.
class InPlaceSizeLimit : public ::testing::TestWithParam<std::string> {};

TEST_P(InPlaceSizeLimit, StopsTheRunAndLeavesTheOldFileWhole) {
  const bool vxpack = GetParam() == "vxpack";
  struct Sizes {
    const char* label;
    std::size_t old_size;
    std::size_t object_size;
  };
  for (const Sizes sizes : {Sizes{"old larger", 50072, 5000}, Sizes{"old smaller", 1000, 9000}}) {
    SCOPED_TRACE(sizes.label);
    TempDir dir;
    const fs::path work = dir / "work";
    fs::create_directory(work);
    const std::string object = object_of_size(sizes.object_size);
    // vxpack writes p.85g from p.obj; vxinfo -x -f writes p.obj from in.85g.
    const std::string target = vxpack ? "p.85g" : "p.obj";
    const fs::path input = work / (vxpack ? "p.obj" : "in.85g");
    write_file(input, vxpack ? object : expected_group_file("p", object, 0xFD));
    fs::permissions(input, fs::perms(0644));
    // The larger old file an earlier version of the same one, which begins
    // with the same bytes, so that what differs starts further on.
    std::string old(sizes.old_size, '\0');
    for (std::size_t at = 0; at < old.size(); ++at) old[at] = static_cast<char>(at * 7 + 3);
    if (sizes.old_size > sizes.object_size) {
      const std::string earlier = object_of_size(sizes.old_size - (vxpack ? 72 : 0), "EARLIER");
      old = vxpack ? expected_group_file("p", earlier, 0xFD) : earlier;
    }
    const std::string made = vxpack ? expected_group_file("p", object, 0xFD) : object;
    const std::size_t largest = std::max(old.size(), made.size());
    std::vector<long long> limits{0, 1, 40, static_cast<long long>(made.size()) - 1};
    for (std::size_t limit = 97; limit < largest + 200; limit += 977) limits.push_back(limit);
    limits.push_back(static_cast<long long>(old.size()) - 1);
    limits.push_back(static_cast<long long>(old.size()));
    limits.push_back(static_cast<long long>(made.size()));
    const UnprivilegedRunner runner(vxpack ? vxpack_binary() : vxinfo_binary());
    const std::vector<std::string> arguments =
        vxpack ? std::vector<std::string>{"p"} : std::vector<std::string>{"-x", "-f", "in.85g"};
    for (const long long limit : limits) {
      SCOPED_TRACE("file-size limit " + std::to_string(limit));
      fs::permissions(work, fs::perms(0755));
      write_file(work / target, old);
      fs::permissions(work / target, fs::perms(0666));
      fs::permissions(work, fs::perms(0555));

      const RunResult result = runner.run(arguments, {.directory = work, .file_size_limit = limit});

      if (static_cast<std::size_t>(limit) >= made.size()) {
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_TRUE(read_file(work / target) == made) << "not the new file";
      } else {
        EXPECT_EQ(result.exit_status, vxpack ? 101 : 73) << result.standard_error;
        if (vxpack) {
          EXPECT_TRUE(result.standard_output.starts_with("Runtime error 101 at "))
              << result.standard_output;
        }
        EXPECT_EQ(result.standard_error.find("old content"), std::string::npos)
            << result.standard_error;
        EXPECT_TRUE(read_file(work / target) == old) << "the old bytes are not back";
      }
      EXPECT_EQ(list_directory(work).size(), 2u) << "a file was left beside them";
    }
    fs::permissions(work, fs::perms(0755));
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, InPlaceSizeLimit, ::testing::Values("vxpack", "vxinfo"));

// Another user that swaps, as fast as it can, a file of its own and a link
// to the runner's file at one name; ended and waited for on every way out.
class LinkSwapper {
 public:
  LinkSwapper(const fs::path& directory, const std::string& name, const fs::path& chosen) {
    pid_ = fork();
    if (pid_ != 0) return;
    if (setgid(kPlanter) != 0 || setuid(kPlanter) != 0) _exit(1);
    const std::string at = (directory / name).string();
    const std::string link = at + ".link", file = at + ".file";
    for (;;) {
      unlink(link.c_str());
      if (symlink(chosen.c_str(), link.c_str()) == 0) rename(link.c_str(), at.c_str());
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd >= 0) {
        fchmod(fd, 0666);
        ::close(fd);
        rename(file.c_str(), at.c_str());
      }
    }
  }
  ~LinkSwapper() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  LinkSwapper(const LinkSwapper&) = delete;
  LinkSwapper& operator=(const LinkSwapper&) = delete;
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

TEST(PlantedLinkRace, AFileTheSwapperChoseIsNeverChanged) {
  // Whenever the run looks, it finds the other user's file, which it writes
  // in place, or the link, which it refuses; never anything between.
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as two other users";
  TempDir root;
  const fs::path shared = root / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(01777));
  const fs::path chosen = root / "chosen";
  const std::string precious = "the runner's own file, to be kept byte for byte\n";
  write_file(chosen, precious);
  give_to_unprivileged_user(chosen);
  write_file(shared / "p.obj", make_object("RACE", 2000));
  give_to_unprivileged_user(shared / "p.obj");
  const UnprivilegedRunner runner;
  std::map<int, int> statuses;
  {
    const ProtectedSymlinks rule(0);
    if (!rule.set()) GTEST_SKIP() << "needs a /proc/sys/fs/protected_symlinks root may set";
    const LinkSwapper swapper(shared, "p.85g", chosen);
    ASSERT_TRUE(swapper.running());
    // The name is taken from here on, by the one or the other.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(fs::symlink_status(shared / "p.85g"))) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the swapper made no p.85g";
      std::this_thread::yield();
    }
    for (int round = 0; round < 500; ++round) {
      const RunResult result = runner.run({"p"}, {.directory = shared});
      ++statuses[result.exit_status];
      EXPECT_TRUE(result.exit_status == 0 || result.exit_status == 73)
          << result.standard_output << result.standard_error;
      ASSERT_EQ(read_file(chosen), precious) << "changed in round " << round << ":\n"
                                             << result.standard_error;
    }
  }
  // Both ways were met: the race was run, not missed.
  EXPECT_GT(statuses[0], 0);
  EXPECT_GT(statuses[73], 0);
}

}  // namespace
}  // namespace vxpack::testing
