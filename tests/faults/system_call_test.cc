// A hostile neighbour, a failing device and signals, each acting at one
// exact system call of a run of the real vxpack or vxinfo -x, through the
// system-call stepper (support/system_calls.h): at each call in turn from
// the run's first look at its files, the directory is moved away, or
// swapped for a link to another one while the call runs, or a FIFO takes
// the file's place; the restore of a file written in place fails at each of
// its calls; and signals come mid-run. However they come, a status of 0
// means that the new file stands in the place of the old one in the
// directory the run held, any other that the old file stands as it was, or,
// where its old content could not be put back, that a line says so and
// where it went.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "faults/fault_support.h"
#include "support/console_text.h"
#include "support/files.h"
#include "support/group_file.h"
#include "support/objects.h"
#include "support/subprocess.h"
#include "support/system_calls.h"
#include "vxinfo/link_file_maker.h"

namespace vxpack::testing {
namespace {

namespace fs = std::filesystem;

// The owner of the file in a shared sticky directory: neither root nor the
// user the run is made as.
constexpr uid_t kOtherUser = 65533;

const std::string& object() {
  static const std::string bytes = object_of_size(5000);
  return bytes;
}

// One of the two programs that write a file through the replacement, and
// what it writes. Each runs in a work directory whose "sub" holds the file.
struct Writer {
  std::string label;
  std::string binary;
  std::vector<std::string> arguments;
  std::string target;    // its name in sub
  std::string written;   // the bytes it writes there
  bool replaces = true;  // whether a file stands at the name before
  // The files the run reads, by their paths in the work directory; the
  // first open of the first one is the run's first look at its files,
  // from which on its calls are counted (the start-up's before it are many
  // more under a sanitizer).
  std::vector<std::pair<std::string, std::string>> inputs;
  // Its last line on standard error when its write fails with EIO, and the
  // start of the line that says what became of the old content after it.
  std::string write_failure;
  std::string notice_start;
  // Which of its writes of the target fails first (vxpack's header goes
  // first, block 0 second).
  int failing_write = 1;
};

void PrintTo(const Writer& writer, std::ostream* out) { *out << writer.label; }

Writer vxpack_writer() {
  return {.label = "Vxpack",
          .binary = vxpack_binary(),
          .arguments = {"sub/prog"},
          .target = "prog.85g",
          .written = expected_group_file("prog", object(), 0xFD),
          .inputs = {{"sub/prog.obj", object()}},
          .write_failure = report_reason("sub/prog", 160, Site::block_write),
          .notice_start = "",
          .failing_write = 2};
}

Writer vxinfo_writer(bool force) {
  std::vector<std::string> arguments{"-x"};
  if (force) arguments.push_back("-f");
  arguments.insert(arguments.end(), {"-C", "sub", "in.85g"});
  return {.label = force ? "VxinfoForced" : "Vxinfo",
          .binary = vxinfo_binary(),
          .arguments = arguments,
          .target = "prog.obj",
          .written = object(),
          .replaces = force,
          .inputs = {{"in.85g", expected_group_file("prog", object(), 0xFD)}},
          .write_failure = vxinfo_cannot_write("sub/prog.obj", EIO),
          .notice_start = "vxinfo: ",
          // Its one write goes first, the cut to the new length second.
          .failing_write = 2};
}

// The file at the target's name before the run.
const std::string& older() { return older_group_file(); }

// A fresh work directory for one run: sub, the inputs, and the older file
// at the target's name where the writer replaces one.
class Scene {
 public:
  explicit Scene(const Writer& writer) : writer_(writer), work_(root_ / "work") {
    fs::create_directories(work_ / "sub");
    for (const auto& [path, bytes] : writer.inputs) write_file(work_ / path, bytes);
    if (writer.replaces) write_file(target(), older());
  }
  const fs::path& work() const { return work_; }
  fs::path directory() const { return work_ / "sub"; }
  fs::path target() const { return directory() / writer_.target; }
  // The names sub holds before the run.
  std::vector<std::string> listing() const { return list_directory(directory()); }

  RunResult run(SystemCallWatcher& watcher, RunOptions options = {}) const {
    options.directory = work_;
    return run_watched(writer_.binary, writer_.arguments, options, watcher);
  }

 private:
  const Writer& writer_;
  TempDir root_;
  fs::path work_;
};

std::optional<std::string> file_at(const fs::path& path) {
  if (!fs::exists(fs::symlink_status(path)) || !fs::is_regular_file(path)) return std::nullopt;
  return read_file(path);
}

// Counts a run's calls from its first look at its files on, and lets a
// test act at them.
class FromTheFirstLook : public SystemCallWatcher {
 public:
  explicit FromTheFirstLook(const Writer& writer) : first_path_(writer.inputs.front().first) {}

  int entering(const SystemCall& call, pid_t program) final {
    if (counted_ == 0 &&
        (call.number != SYS_openat || string_in(program, call.arguments[1]) != first_path_)) {
      return 0;
    }
    ++counted_;
    return entering_counted(call, program);
  }
  void left(const SystemCall& call, pid_t program) final {
    if (counted_ > 0) left_counted(call, program);
  }
  // How many calls have come so far, counted: the one being made included.
  long counted() const { return counted_; }

 protected:
  virtual int entering_counted(const SystemCall&, pid_t) { return 0; }
  virtual void left_counted(const SystemCall&, pid_t) {}

 private:
  std::string first_path_;
  long counted_ = 0;
};

// How many calls a clean run of `writer` makes from its first look on.
long calls_of_a_clean_run(const Writer& writer, RunOptions options = {},
                          const std::function<void(const Scene&)>& arrange = {}) {
  Scene scene(writer);
  if (arrange) arrange(scene);
  FromTheFirstLook counter(writer);
  const RunResult result = scene.run(counter, options);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error << result.standard_output;
  EXPECT_EQ(file_at(scene.target()), writer.written);
  return counter.counted();
}

// Does `before` just before the call `at` is made, and `after` once it is,
// or once the run ends where that call ends it (exit_group).
class AtOneCall final : public FromTheFirstLook {
 public:
  AtOneCall(
      const Writer& writer, long at, std::function<void()> before,
      std::function<void()> after = [] {})
      : FromTheFirstLook(writer), at_(at), before_(std::move(before)), after_(std::move(after)) {}

  RunResult run_in(const Scene& scene) {
    const RunResult result = scene.run(*this);
    if (pending_after_) after_();
    pending_after_ = false;
    return result;
  }

 protected:
  int entering_counted(const SystemCall&, pid_t) override {
    if (counted() != at_) return 0;
    before_();
    pending_after_ = true;
    return 0;
  }
  void left_counted(const SystemCall&, pid_t) override {
    if (counted() != at_ || !pending_after_) return;
    after_();
    pending_after_ = false;
  }

 private:
  long at_;
  std::function<void()> before_;
  std::function<void()> after_;
  bool pending_after_ = false;
};

// Runs `one(at, left)` for each call from 1 to `calls`, each in a scene of
// its own, a few at once; `left` is what that run left, for the checks.
template <typename Left>
std::vector<Left> for_each_call(long calls, const std::function<void(long, Left&)>& one) {
  std::vector<Left> left(static_cast<std::size_t>(calls));
  std::vector<std::function<void()>> jobs;
  for (long at = 1; at <= calls; ++at) {
    jobs.push_back([&, at] { one(at, left[static_cast<std::size_t>(at - 1)]); });
  }
  faults::run_in_parallel(jobs);
  return left;
}

// The names `directory` holds (none where there is no such directory), but
// the writer's inputs.
std::vector<std::string> without_inputs(const fs::path& directory, const Writer& writer) {
  if (!fs::is_directory(directory)) return {};
  std::vector<std::string> names = list_directory(directory);
  std::erase_if(names, [&](const std::string& name) {
    for (const auto& [path, bytes] : writer.inputs) {
      if (fs::path(path) == fs::path("sub") / name) return true;
    }
    return false;
  });
  return names;
}

class AtEachSystemCall : public ::testing::TestWithParam<Writer> {};

TEST_P(AtEachSystemCall, TheDirectoryMovedAwayJustBeforeIt) {
  // mv sub sub.moved; mkdir sub: the run holds the directory, and its
  // rename is the one point of decision. Before it, the run puts nothing in
  // the empty sub at the path; once it is made, the new file stands in the
  // directory held, wherever that went, and the run is done.
  if (const std::string why = system_call_stepping_unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const Writer& writer = GetParam();
  const long calls = calls_of_a_clean_run(writer);
  ASSERT_GT(calls, 10);
  struct Left {
    RunResult result;
    std::optional<std::string> moved, at_the_path;
    std::vector<std::string> moved_names, names_at_the_path;
  };
  const std::vector<Left> left = for_each_call<Left>(calls, [&](long at, Left& outcome) {
    const Scene scene(writer);
    const fs::path moved = scene.work() / "sub.moved";
    AtOneCall move(writer, at, [&] {
      fs::rename(scene.directory(), moved);
      fs::create_directory(scene.directory());
    });
    outcome.result = move.run_in(scene);
    outcome.moved = file_at(moved / writer.target);
    outcome.at_the_path = file_at(scene.target());
    outcome.moved_names = without_inputs(moved, writer);
    outcome.names_at_the_path = list_directory(scene.directory());
  });

  const std::optional<std::string> before =
      writer.replaces ? std::optional<std::string>(older()) : std::nullopt;
  const std::vector<std::string> just_the_target{writer.target};
  const std::vector<std::string> nothing;
  for (long at = 1; at <= calls; ++at) {
    SCOPED_TRACE("the directory moved just before call " + std::to_string(at) + " of " +
                 std::to_string(calls));
    const Left& outcome = left[static_cast<std::size_t>(at - 1)];
    if (outcome.result.exit_status == 0) {
      // In place of the old one in the directory held: the one moved, or
      // the new one at the path where the move came before the hold.
      const bool in_the_moved = outcome.moved == writer.written && !outcome.at_the_path;
      const bool at_the_path = outcome.moved == before && outcome.at_the_path == writer.written;
      EXPECT_TRUE(in_the_moved || at_the_path) << outcome.result.standard_error;
      EXPECT_EQ(outcome.names_at_the_path, at_the_path ? just_the_target : nothing);
    } else {
      EXPECT_EQ(outcome.moved, before) << outcome.result.standard_error;
      EXPECT_FALSE(outcome.at_the_path);
      EXPECT_EQ(outcome.names_at_the_path, nothing);
    }
    // Nothing else left in either: no temporary file.
    EXPECT_EQ(outcome.moved_names, outcome.moved ? just_the_target : nothing);
  }
  std::cout << "[ faults   ] " << calls << " calls with the directory moved before them\n";
}

INSTANTIATE_TEST_SUITE_P(Writers, AtEachSystemCall,
                         ::testing::Values(vxpack_writer(), vxinfo_writer(true),
                                           vxinfo_writer(false)),
                         [](const auto& info) { return info.param.label; });

// What a file system offers to put a new file at a name that must be free.
enum class FreeNameRename {
  renameat2,    // renameat2 with RENAME_NOREPLACE
  second_name,  // no such rename (EINVAL), but second names (linkat)
  neither,      // neither (EPERM for a link, as FAT says it): a copy
};

// Makes a file at `path` with `bytes`, as a neighbour may, just before call
// `at`, unless one stands there; the file system refuses what `offers`
// leaves out.
class NeighbourBefore final : public FromTheFirstLook {
 public:
  NeighbourBefore(const Writer& writer, long at, fs::path path, std::string bytes,
                  FreeNameRename offers)
      : FromTheFirstLook(writer),
        at_(at),
        path_(std::move(path)),
        bytes_(std::move(bytes)),
        offers_(offers) {}
  bool made() const { return made_; }

 protected:
  int entering_counted(const SystemCall& call, pid_t) override {
    if (counted() == at_) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) {
        made_ = ::write(fd, bytes_.data(), bytes_.size()) == static_cast<ssize_t>(bytes_.size());
        ::close(fd);
      }
    }
    if (offers_ != FreeNameRename::renameat2 && call.number == SYS_renameat2) return EINVAL;
    if (offers_ == FreeNameRename::neither && call.number == SYS_linkat) return EPERM;
    return 0;
  }

 private:
  long at_;
  fs::path path_;
  std::string bytes_;
  FreeNameRename offers_;
  bool made_ = false;
};

TEST(KeepingAtEachSystemCall, ANeighboursFileMadeJustBeforeItIsNeverReplaced) {
  // vxinfo -x without -f keeps what stands at the object's name. A
  // neighbour makes a file there just before each call: made before the
  // rename, it stays as the neighbour wrote it and the run says so; after
  // it, the name is taken by the object and the neighbour makes nothing.
  // So too where the file system has no rename that keeps an existing file,
  // and where it has no second names either.
  if (const std::string why = system_call_stepping_unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const Writer writer = vxinfo_writer(false);
  const std::string neighbours = "a neighbour's file";
  for (const FreeNameRename offers :
       {FreeNameRename::renameat2, FreeNameRename::second_name, FreeNameRename::neither}) {
    SCOPED_TRACE(offers == FreeNameRename::renameat2     ? "renameat2"
                 : offers == FreeNameRename::second_name ? "renameat2 refused"
                                                         : "renameat2 and links refused");
    long calls = 0;
    {
      const Scene clean(writer);
      NeighbourBefore counter(writer, 0, clean.target(), neighbours, offers);
      const RunResult result = clean.run(counter);
      ASSERT_EQ(result.exit_status, 0) << result.standard_error;
      ASSERT_EQ(file_at(clean.target()), writer.written);
      calls = counter.counted();
    }
    struct Left {
      RunResult result;
      bool made = false;
      std::optional<std::string> at_the_path;
      std::vector<std::string> names;
    };
    const std::vector<Left> left = for_each_call<Left>(calls, [&](long at, Left& outcome) {
      const Scene scene(writer);
      NeighbourBefore neighbour(writer, at, scene.target(), neighbours, offers);
      outcome.result = scene.run(neighbour);
      outcome.made = neighbour.made();
      outcome.at_the_path = file_at(scene.target());
      outcome.names = without_inputs(scene.directory(), writer);
    });

    int made = 0;
    for (long at = 1; at <= calls; ++at) {
      SCOPED_TRACE("a neighbour's file made just before call " + std::to_string(at) + " of " +
                   std::to_string(calls));
      const Left& outcome = left[static_cast<std::size_t>(at - 1)];
      if (outcome.made) {
        ++made;
        EXPECT_EQ(outcome.at_the_path, neighbours) << "the neighbour's file was replaced";
        EXPECT_EQ(outcome.result.exit_status, 73) << outcome.result.standard_error;
        EXPECT_TRUE(
            outcome.result.standard_error.ends_with(vxinfo_not_overwritten("sub/prog.obj") + "\n"))
            << outcome.result.standard_error;
      } else {
        EXPECT_EQ(outcome.at_the_path, writer.written);
        EXPECT_EQ(outcome.result.exit_status, 0) << outcome.result.standard_error;
      }
      // No temporary file left.
      EXPECT_EQ(outcome.names, std::vector<std::string>{writer.target});
    }
    // Not only before the run's first look: between its check and its
    // rename too.
    EXPECT_GT(made, 1);
    std::cout << "[ faults   ] " << calls << " calls with a neighbour's file made before them\n";
  }
}

// The access ACL of `path`, as the file system keeps it, or empty.
std::string acl_of(const fs::path& path) {
  char bytes[4096];
  const ssize_t length = getxattr(path.c_str(), "system.posix_acl_access", bytes, sizeof bytes);
  return length > 0 ? std::string(bytes, static_cast<std::size_t>(length)) : std::string();
}

unsigned mode_of(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// What a file's access is: its mode and access ACL.
struct Access {
  unsigned mode;
  std::string acl;
  bool operator==(const Access&) const = default;
};
Access access_of(const fs::path& path) { return {mode_of(path), acl_of(path)}; }

class ReplacingAtEachSystemCall : public ::testing::TestWithParam<Writer> {};

TEST_P(ReplacingAtEachSystemCall, TheDirectorySwappedForALinkWhileItRuns) {
  // While the call runs, and only then, sub is a link to another directory
  // whose file is open to more users: whatever the run takes from the file
  // it replaces comes through the directory it holds, so neither file ever
  // gets the other's access.
  if (const std::string why = system_call_stepping_unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const Writer& writer = GetParam();
  const auto arrange = [&](const Scene& scene) {
    fs::permissions(scene.target(), fs::perms(0600));
    fs::create_directory(scene.work() / "other");
    write_file(scene.work() / "other" / writer.target, older());
    const RunResult set = run(VXPACK_SETFACL, {"-m", "u:1001:rw,g::r,o::r",
                                               (scene.work() / "other" / writer.target).string()});
    return set.exit_status == 0 ? std::string() : set.standard_error;
  };
  {
    const Scene probe(writer);
    if (const std::string why = arrange(probe); !why.empty()) {
      GTEST_SKIP() << "this file system keeps no ACLs: " << why;
    }
  }
  const long calls = calls_of_a_clean_run(writer, {}, [&](const Scene& scene) { arrange(scene); });
  struct Left {
    RunResult result;
    std::map<std::string, std::optional<std::string>> bytes;
    std::map<std::string, Access> access, before;
    std::map<std::string, std::vector<std::string>> names;
  };
  const std::vector<Left> left = for_each_call<Left>(calls, [&](long at, Left& outcome) {
    const Scene scene(writer);
    arrange(scene);
    for (const std::string directory : {"sub", "other"}) {
      outcome.before[directory] = access_of(scene.work() / directory / writer.target);
    }
    const fs::path real = scene.work() / "sub.real";
    AtOneCall swap(
        writer, at,
        [&] {
          fs::rename(scene.directory(), real);
          fs::create_directory_symlink("other", scene.directory());
        },
        [&] {
          fs::remove(scene.directory());
          fs::rename(real, scene.directory());
        });
    outcome.result = swap.run_in(scene);
    for (const std::string directory : {"sub", "other"}) {
      const fs::path file = scene.work() / directory / writer.target;
      outcome.bytes[directory] = file_at(file);
      outcome.access[directory] = access_of(file);
      outcome.names[directory] = without_inputs(scene.work() / directory, writer);
    }
  });

  for (long at = 1; at <= calls; ++at) {
    SCOPED_TRACE("sub a link to another directory during call " + std::to_string(at) + " of " +
                 std::to_string(calls));
    const Left& outcome = left[static_cast<std::size_t>(at - 1)];
    int new_files = 0;
    for (const std::string directory : {"sub", "other"}) {
      SCOPED_TRACE(directory);
      const auto& bytes = outcome.bytes.at(directory);
      EXPECT_TRUE(bytes == older() || bytes == writer.written);
      new_files += bytes == writer.written ? 1 : 0;
      EXPECT_EQ(outcome.access.at(directory).mode, outcome.before.at(directory).mode);
      EXPECT_TRUE(outcome.access.at(directory).acl == outcome.before.at(directory).acl)
          << "the file took another file's access ACL";
      EXPECT_EQ(outcome.names.at(directory), std::vector<std::string>{writer.target});
    }
    EXPECT_EQ(new_files, outcome.result.exit_status == 0 ? 1 : 0) << outcome.result.standard_error;
  }
  std::cout << "[ faults   ] " << calls << " calls with the directory a link while they ran\n";
}

// A new file takes over the access of the file it replaces.
INSTANTIATE_TEST_SUITE_P(Writers, ReplacingAtEachSystemCall,
                         ::testing::Values(vxpack_writer(), vxinfo_writer(true)),
                         [](const auto& info) { return info.param.label; });

// The path a call names, where it names one (the calls the run looks at
// files with), else empty.
std::string path_named(const SystemCall& call, pid_t program) {
  switch (call.number) {
    case SYS_getxattr:
    case SYS_lgetxattr:
      return string_in(program, call.arguments[0]);
    case SYS_openat:
    case SYS_faccessat:
    case SYS_faccessat2:
    case SYS_newfstatat:
    case SYS_statx:
      return string_in(program, call.arguments[1]);
    default:
      return {};
  }
}

// Every extended attribute call fails as on a file system that keeps no
// ACLs at all (ENOTSUP).
class WithoutAcls final : public FromTheFirstLook {
 public:
  using FromTheFirstLook::FromTheFirstLook;

 protected:
  int entering_counted(const SystemCall& call, pid_t) override {
    switch (call.number) {
      case SYS_getxattr:
      case SYS_lgetxattr:
      case SYS_fgetxattr:
      case SYS_setxattr:
      case SYS_lsetxattr:
      case SYS_fsetxattr:
      case SYS_removexattr:
      case SYS_lremovexattr:
      case SYS_fremovexattr:
        return ENOTSUP;
      default:
        return 0;
    }
  }
};

TEST_P(ReplacingAtEachSystemCall, OnAFileSystemWithoutAclsTheNewFileTakesTheOldOnesMode) {
  if (const std::string why = system_call_stepping_unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const Writer& writer = GetParam();
  const Scene scene(writer);
  fs::permissions(scene.target(), fs::perms(0640));
  const std::vector<std::string> before = scene.listing();
  WithoutAcls without(writer);
  const RunResult result = scene.run(without);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(file_at(scene.target()), writer.written);
  EXPECT_EQ(mode_of(scene.target()), 0640u);
  EXPECT_EQ(scene.listing(), before);
}

// Every look under /proc fails as it does where /proc is not mounted.
class WithoutProc final : public FromTheFirstLook {
 public:
  using FromTheFirstLook::FromTheFirstLook;

 protected:
  int entering_counted(const SystemCall& call, pid_t program) override {
    return path_named(call, program).starts_with("/proc/") ? ENOENT : 0;
  }
};

TEST_P(ReplacingAtEachSystemCall, WithoutProcAnExistingFileIsRefusedAndLeftAlone) {
  // An existing file is looked at through /proc/self/fd: without /proc its
  // access and ACL cannot be taken from the very file, so it is refused.
  if (const std::string why = system_call_stepping_unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const Writer& writer = GetParam();
  const Scene scene(writer);
  const std::vector<std::string> before = scene.listing();
  WithoutProc without(writer);
  const RunResult result = scene.run(without);
  EXPECT_EQ(result.exit_status, 73);
  const std::string target = "sub/" + writer.target;
  const std::string lines = writer.binary.ends_with("vxpack")
                                ? std::string(kCannotCreate) + "\n" +
                                      target_refused("sub/prog", kNotLookedAtWithoutProc) + "\n"
                                : vxinfo_cannot_write(target, kNotLookedAtWithoutProc) + "\n";
  EXPECT_TRUE(result.standard_error.ends_with(lines)) << result.standard_error;
  EXPECT_EQ(file_at(scene.target()), older());
  EXPECT_EQ(scene.listing(), before);
}

// The flush of a directory fails, as on a failing device: after the
// rename, so the new file is in place, but its name not known to be on the
// disk.
class DirectoryFlushFails final : public FromTheFirstLook {
 public:
  using FromTheFirstLook::FromTheFirstLook;

 protected:
  int entering_counted(const SystemCall& call, pid_t program) override {
    if (call.number != SYS_fsync) return 0;
    const auto status = status_of_descriptor(program, static_cast<long>(call.arguments[0]));
    return status && S_ISDIR(status->st_mode) ? EIO : 0;
  }
};

TEST_P(ReplacingAtEachSystemCall, AFailedFlushOfTheDirectorySaysTheNewFileIsInPlace) {
  if (const std::string why = system_call_stepping_unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const Writer& writer = GetParam();
  const Scene scene(writer);
  DirectoryFlushFails failing(writer);
  const RunResult result = scene.run(failing);
  const bool vxpack = writer.binary.ends_with("vxpack");
  EXPECT_EQ(result.exit_status, vxpack ? 160 : 73);
  const std::string line =
      vxpack ? committed_report_reason("sub/prog", 160) : vxinfo_unflushed("sub/prog.obj", EIO);
  EXPECT_TRUE(result.standard_error.ends_with(line + "\n")) << result.standard_error;
  EXPECT_EQ(file_at(scene.target()), writer.written);
}

// The directory refuses the new file beside the target (EACCES or EPERM),
// although its permissions allow it, as a security module or a read-only
// bind may.
class NewFileRefused final : public FromTheFirstLook {
 public:
  NewFileRefused(const Writer& writer, std::string target, int error)
      : FromTheFirstLook(writer), temporary_prefix_(std::move(target) + "."), error_(error) {}

 protected:
  int entering_counted(const SystemCall& call, pid_t program) override {
    if (call.number != SYS_openat || (call.arguments[2] & O_CREAT) == 0) return 0;
    const std::string path = string_in(program, call.arguments[1]);
    return path.starts_with(temporary_prefix_) && path.find(".old.") == std::string::npos ? error_
                                                                                          : 0;
  }

 private:
  std::string temporary_prefix_;
  int error_;
};

TEST_P(ReplacingAtEachSystemCall, WhereTheNewFileIsRefusedAFileIsWrittenInPlaceAndALinkRefused) {
  // The file may still be written as a plain create would: in place. A link
  // may not: it is never written through.
  if (const std::string why = system_call_stepping_unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const Writer& writer = GetParam();
  for (const auto& [link, error] :
       {std::pair{false, EACCES}, std::pair{false, EPERM}, std::pair{true, EACCES}}) {
    SCOPED_TRACE(link ? "a link at the name" : "a file at the name");
    SCOPED_TRACE(strerror(error));
    const Scene scene(writer);
    const fs::path elsewhere = scene.work() / "elsewhere";
    if (link) {
      fs::rename(scene.target(), elsewhere);
      fs::create_symlink(elsewhere, scene.target());
    }
    struct stat before {};
    ASSERT_EQ(::stat(scene.target().c_str(), &before), 0);
    NewFileRefused refusing(writer, writer.target, error);
    const RunResult result = scene.run(refusing);
    if (link) {
      EXPECT_EQ(result.exit_status, 73) << result.standard_error;
      const std::string line =
          writer.binary.ends_with("vxpack")
              ? target_refused("sub/prog", kLinkInClosedDirectory)
              : vxinfo_cannot_write("sub/" + writer.target, kLinkInClosedDirectory);
      EXPECT_TRUE(result.standard_error.ends_with(line + "\n")) << result.standard_error;
      EXPECT_EQ(file_at(elsewhere), older());
      EXPECT_TRUE(fs::is_symlink(scene.target()));
    } else {
      EXPECT_EQ(result.exit_status, 0) << result.standard_error;
      EXPECT_EQ(file_at(scene.target()), writer.written);
      struct stat after {};
      ASSERT_EQ(::stat(scene.target().c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "not written in place";
    }
  }
}

TEST(KeepingAtEachSystemCall, WithoutProcAnExistingFileToBeKeptIsOneThatExists) {
  // A file that is to be kept needs no closer look than that it is there.
  if (const std::string why = system_call_stepping_unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  Writer writer = vxinfo_writer(false);
  writer.replaces = true;
  const Scene scene(writer);
  const std::vector<std::string> before = scene.listing();
  WithoutProc without(writer);
  const RunResult result = scene.run(without);
  EXPECT_EQ(result.exit_status, 73);
  EXPECT_TRUE(result.standard_error.ends_with(vxinfo_not_overwritten("sub/prog.obj") + "\n"))
      << result.standard_error;
  EXPECT_EQ(file_at(scene.target()), older());
  EXPECT_EQ(scene.listing(), before);
}

// Makes calls fail, each in turn: the first call of the first one's number
// from the run's first look on, then the first of the next one's after it,
// and so on; a file system that lacks what a call asks for answers so.
class FailingInTurn final : public FromTheFirstLook {
 public:
  struct Failure {
    long number;  // SYS_renameat2, ...
    int error;
  };
  FailingInTurn(const Writer& writer, std::vector<Failure> failures)
      : FromTheFirstLook(writer), failures_(std::move(failures)) {}
  // Whether every one of them came.
  bool all_failed() const { return next_ == failures_.size(); }

 protected:
  int entering_counted(const SystemCall& call, pid_t) override {
    if (next_ == failures_.size() || call.number != failures_[next_].number) return 0;
    return failures_[next_++].error;
  }

 private:
  std::vector<Failure> failures_;
  std::size_t next_ = 0;
};

// The permissions a new file gets from a plain create here.
fs::perms new_file_permissions() {
  const mode_t mask = umask(0);
  umask(mask);
  return fs::perms(0666 & ~mask);
}

class KeepingAtOneSystemCall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = system_call_stepping_unavailable(); !why.empty()) {
      GTEST_SKIP() << why;
    }
  }
};

TEST_F(KeepingAtOneSystemCall, WithoutARenameThatKeepsASecondNameLeavesNothingBeside) {
  // A file system that cannot rename without replacing: the object gets a
  // second name, refused where one is taken, and loses its first.
  const Writer writer = vxinfo_writer(false);
  const Scene scene(writer);
  FailingInTurn without(writer, {{SYS_renameat2, EINVAL}});
  const RunResult result = scene.run(without);
  ASSERT_TRUE(without.all_failed());
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(file_at(scene.target()), writer.written);
  EXPECT_EQ(scene.listing(), std::vector<std::string>{writer.target});
}

TEST_F(KeepingAtOneSystemCall, WithoutSecondNamesEitherTheCopyIsWholeWithANewFilesPermissions) {
  // Nor second names (FAT): the object is made exclusively and copied into,
  // as a plain create would make it, even where a read of the copy is
  // interrupted; the new file is removed.
  const Writer writer = vxinfo_writer(false);
  const Scene scene(writer);
  FailingInTurn without(writer, {{SYS_renameat2, EINVAL}, {SYS_linkat, EPERM}, {SYS_read, EINTR}});
  const RunResult result = scene.run(without);
  ASSERT_TRUE(without.all_failed());
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(file_at(scene.target()), writer.written);
  EXPECT_EQ(fs::status(scene.target()).permissions(), new_file_permissions());
  EXPECT_EQ(scene.listing(), std::vector<std::string>{writer.target});
}

TEST_F(KeepingAtOneSystemCall, ARenameThatFailsOtherwiseIsNotMadeAnotherWay) {
  // Only a file system that cannot rename so is met with a second name: a
  // device that fails leaves nothing, the new file removed.
  const Writer writer = vxinfo_writer(false);
  const Scene scene(writer);
  FailingInTurn failing(writer, {{SYS_renameat2, EIO}});
  const RunResult result = scene.run(failing);
  ASSERT_TRUE(failing.all_failed());
  EXPECT_EQ(result.exit_status, 73) << result.standard_error;
  EXPECT_EQ(scene.listing(), std::vector<std::string>{});
}

TEST(ReplacingAtOneSystemCall, APermissionsChangeThatFailsRefusesTheReplacement) {
  // Where the file system keeps modes, a new file that cannot be given the
  // old one's is not put in its place, even where it has them already.
  if (const std::string why = system_call_stepping_unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const Writer writer = vxinfo_writer(true);
  const Scene scene(writer);
  fs::permissions(scene.target(), fs::perms(0600));
  const std::vector<std::string> before = scene.listing();
  FailingInTurn failing(writer, {{SYS_fchmod, EIO}});
  const RunResult result = scene.run(failing);
  ASSERT_TRUE(failing.all_failed());
  EXPECT_EQ(result.exit_status, 73) << result.standard_error;
  EXPECT_EQ(file_at(scene.target()), older());
  EXPECT_EQ(fs::status(scene.target()).permissions(), fs::perms(0600));
  EXPECT_EQ(scene.listing(), before);
}

// A shared sticky directory (drwxrwxrwt root) and another user's file in
// it that everyone may write: the run, made as a user without privileges,
// may write it but not replace it, so it writes it in place.
void arrange_sticky(const Scene& scene) {
  fs::permissions(scene.directory(), fs::perms(01777));
  ASSERT_EQ(lchown(scene.target().c_str(), kOtherUser, kOtherUser), 0);
  fs::permissions(scene.target(), fs::perms(0666));
}

class InPlaceAtEachSystemCall : public ::testing::TestWithParam<Writer> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files to other users";
    if (const std::string why = system_call_stepping_unavailable(); !why.empty()) {
      GTEST_SKIP() << why;
    }
  }
  const UnprivilegedRunner& runner() {
    if (!runner_) runner_.emplace(GetParam().binary);
    return *runner_;
  }
  // The writer, run as the user without privileges.
  Writer unprivileged() {
    Writer writer = GetParam();
    writer.binary = runner().binary();
    return writer;
  }
  RunOptions options() { return runner().as_user({}); }

 private:
  std::optional<UnprivilegedRunner> runner_;
};

// Whether a descriptor of `program` is open on the file `file` is, other
// than to hold it (O_PATH): whether the run opened it.
bool has_open(pid_t program, const struct stat& file) {
  for (const long fd : open_descriptors(program)) {
    const auto status = status_of_descriptor(program, fd);
    const auto flags = flags_of_descriptor(program, fd);
    if (status && flags && status->st_dev == file.st_dev && status->st_ino == file.st_ino &&
        (*flags & O_PATH) == 0) {
      return true;
    }
  }
  return false;
}

// From the call named on, a FIFO stands at the file's name, as its owner
// may put it there; every call after it is watched for an open of it.
class FifoSwappedIn final : public FromTheFirstLook {
 public:
  FifoSwappedIn(const Writer& writer, long at, fs::path target)
      : FromTheFirstLook(writer), at_(at), target_(std::move(target)) {}
  bool opened() const { return opened_; }

 protected:
  int entering_counted(const SystemCall&, pid_t) override {
    if (counted() != at_) return 0;
    fs::remove(target_);
    if (mkfifo(target_.c_str(), 0666) != 0 ||
        lchown(target_.c_str(), kOtherUser, kOtherUser) != 0 || chmod(target_.c_str(), 0666) != 0 ||
        ::stat(target_.c_str(), &fifo_) != 0) {
      ADD_FAILURE() << "cannot make the FIFO";
    }
    swapped_ = true;
    return 0;
  }
  void left_counted(const SystemCall&, pid_t program) override {
    if (swapped_ && has_open(program, fifo_)) opened_ = true;
  }

 private:
  long at_;
  fs::path target_;
  struct stat fifo_ {};
  bool swapped_ = false;
  bool opened_ = false;
};

TEST_P(InPlaceAtEachSystemCall, AFifoSwappedInJustBeforeItIsNeverOpened) {
  // The file's owner takes it away and puts a FIFO at its name: the run
  // writes the very file it looked at, or refuses, and never opens the
  // FIFO (which would wake a reader blocked on it and show it its end).
  const Writer writer = unprivileged();
  const long calls = calls_of_a_clean_run(writer, options(), arrange_sticky);
  struct Left {
    RunResult result;
    bool fifo_opened = false;
    bool fifo_stands = false;
    std::optional<std::string> file;
    std::vector<std::string> names;
  };
  const std::vector<Left> left = for_each_call<Left>(calls, [&](long at, Left& outcome) {
    const Scene scene(writer);
    arrange_sticky(scene);
    // A second name keeps the file the run looked at in reach.
    fs::create_hard_link(scene.target(), scene.work() / "kept");
    FifoSwappedIn swap(writer, at, scene.target());
    outcome.result = scene.run(swap, options());
    outcome.fifo_opened = swap.opened();
    outcome.fifo_stands = fs::is_fifo(fs::symlink_status(scene.target()));
    outcome.file = file_at(scene.work() / "kept");
    outcome.names = without_inputs(scene.directory(), writer);
  });

  for (long at = 1; at <= calls; ++at) {
    SCOPED_TRACE("a FIFO at the name from call " + std::to_string(at) + " of " +
                 std::to_string(calls));
    const Left& outcome = left[static_cast<std::size_t>(at - 1)];
    EXPECT_FALSE(outcome.fifo_opened) << "the run opened the FIFO";
    EXPECT_TRUE(outcome.fifo_stands);
    EXPECT_EQ(outcome.file, outcome.result.exit_status == 0 ? writer.written : older())
        << outcome.result.standard_error;
    EXPECT_EQ(outcome.names, std::vector<std::string>{writer.target});
  }
  std::cout << "[ faults   ] " << calls << " calls with a FIFO swapped in before them\n";
}

// Whether `call` writes to, cuts or flushes a descriptor of `program` open
// on the file `file` is.
// Whether the call's first argument is a descriptor of `file`.
bool is_on(const SystemCall& call, pid_t program, const struct stat& file) {
  const auto status = status_of_descriptor(program, static_cast<long>(call.arguments[0]));
  return status && status->st_dev == file.st_dev && status->st_ino == file.st_ino;
}

bool changes(const SystemCall& call, pid_t program, const struct stat& file) {
  switch (call.number) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_ftruncate:
    case SYS_fsync:
    case SYS_fdatasync:
      break;
    default:
      return false;
  }
  return is_on(call, program, file);
}

// A device that fails: the calls that change the target fail with EIO, the
// first on `failing_write` (counted among them) and those named after it;
// and the calls on the file the old content is saved in, counted from its
// open, fail where named. Where `signal` is given, that write is not failed
// but met by the signal, just before it. Each list of calls is noted as it
// comes.
class FailingDevice final : public SystemCallWatcher {
 public:
  FailingDevice(const struct stat& target, int failing_write, std::vector<int> target_failures,
                std::vector<int> save_failures, int signal)
      : target_(target),
        failing_write_(failing_write),
        target_failures_(std::move(target_failures)),
        save_failures_(std::move(save_failures)),
        signal_(signal) {}

  // From the failing write on, every read of the target fails too.
  void fail_reads() { reads_fail_ = true; }

  int entering(const SystemCall& call, pid_t program) override {
    if (reads_fail_ && failed_ && call.number == SYS_pread64 && is_on(call, program, target_)) {
      return EIO;
    }
    if (changes(call, program, target_)) {
      ++target_calls_;
      if (target_calls_ == failing_write_) failed_ = true;
      if (failed_) after_failure_.push_back(call.number);
      if (target_calls_ == failing_write_) {
        if (signal_ == 0) return EIO;
        kill(program, signal_);
        return 0;
      }
      const int since = static_cast<int>(after_failure_.size()) - 1;
      const bool failing =
          since > 0 && std::count(target_failures_.begin(), target_failures_.end(), since) > 0;
      return failing ? EIO : 0;
    }
    if (call.number == SYS_openat &&
        string_in(program, call.arguments[1]).find(".old.") != std::string::npos) {
      opening_save_ = true;
      return saving(call);
    }
    if (save_fd_ >= 0 && static_cast<long>(call.arguments[0]) == save_fd_) return saving(call);
    return 0;
  }
  void left(const SystemCall& call, pid_t) override {
    if (opening_save_ && call.result >= 0) save_fd_ = call.result;
    opening_save_ = false;
    if (call.number == SYS_close && static_cast<long>(call.arguments[0]) == save_fd_ &&
        call.result == 0) {
      save_fd_ = -1;
    }
  }

  // The calls on the target after the failing write, the restore's.
  std::vector<long> restore_calls() const {
    return {after_failure_.begin() + (after_failure_.empty() ? 0 : 1), after_failure_.end()};
  }
  const std::vector<long>& save_calls() const { return save_calls_; }

 private:
  int saving(const SystemCall& call) {
    save_calls_.push_back(call.number);
    const int at = static_cast<int>(save_calls_.size());
    return std::count(save_failures_.begin(), save_failures_.end(), at) > 0 ? EIO : 0;
  }

  struct stat target_;
  bool reads_fail_ = false;
  int failing_write_;
  std::vector<int> target_failures_, save_failures_;
  int signal_;
  int target_calls_ = 0;
  bool failed_ = false;
  std::vector<long> after_failure_;
  std::vector<long> save_calls_;
  bool opening_save_ = false;
  long save_fd_ = -1;
};

struct RestoreOutcome {
  RunResult result;
  std::vector<std::string> names;     // in sub, but the inputs and the target
  std::optional<std::string> target;  // its bytes after the run
  std::optional<std::string> saved;
  unsigned saved_mode = 0;
  std::vector<long> restore_calls, save_calls;
};

RestoreOutcome run_on_a_failing_device(const Writer& writer, const RunOptions& options,
                                       const std::function<void(const Scene&)>& arrange,
                                       std::vector<int> target_failures,
                                       std::vector<int> save_failures, int signal = 0,
                                       bool reads_fail = false) {
  const Scene scene(writer);
  arrange(scene);
  struct stat target {};
  EXPECT_EQ(::stat(scene.target().c_str(), &target), 0);
  FailingDevice device(target, writer.failing_write, std::move(target_failures),
                       std::move(save_failures), signal);
  if (reads_fail) device.fail_reads();
  RestoreOutcome outcome;
  outcome.result = scene.run(device, options);
  outcome.names = without_inputs(scene.directory(), writer);
  std::erase(outcome.names, writer.target);
  outcome.target = file_at(scene.target());
  if (outcome.names.size() == 1) {
    outcome.saved = file_at(scene.directory() / outcome.names.front());
    outcome.saved_mode = mode_of(scene.directory() / outcome.names.front());
  }
  outcome.restore_calls = device.restore_calls();
  outcome.save_calls = device.save_calls();
  return outcome;
}

// What became of the old content after a restore failed.
enum class OldContent { saved, lost, not_flushed };

// The lines at the end of standard error when the restore failed: the
// write's failure, then what became of the old content.
void expect_restore_failure(const Writer& writer, const RestoreOutcome& outcome,
                            OldContent old_content) {
  const RunResult& result = outcome.result;
  EXPECT_EQ(result.exit_status, old_content == OldContent::not_flushed ? 98 : 99)
      << result.standard_error;
  if (writer.binary.ends_with("vxpack")) {
    EXPECT_EQ(result.standard_output, runtime_error_report(160, {Site::block_write, 0}));
  }
  const std::string target = "sub/" + writer.target;
  const std::string notice = writer.write_failure + "\n" + writer.notice_start + target + ": ";
  const std::string failure = notice + "the old content could not be restored";
  if (old_content == OldContent::not_flushed) {
    // Put back, so nothing is saved beside it; only its flush failed.
    EXPECT_EQ(outcome.names, std::vector<std::string>{});
    EXPECT_EQ(outcome.target, older());
    EXPECT_TRUE(result.standard_error.ends_with(
        notice + "the old content is put back, but not known to be on the disk\n"))
        << result.standard_error;
  } else if (old_content == OldContent::saved) {
    ASSERT_EQ(outcome.names.size(), 1u) << result.standard_error;
    const std::string saved_as = "sub/" + outcome.names.front();
    EXPECT_TRUE(outcome.names.front().starts_with(writer.target + ".old."));
    EXPECT_TRUE(result.standard_error.ends_with(failure + "; it is saved as " + saved_as + "\n"))
        << result.standard_error;
    EXPECT_EQ(outcome.saved, older());
    EXPECT_EQ(outcome.saved_mode, 0600u);
  } else {
    EXPECT_EQ(outcome.names, std::vector<std::string>{});
    EXPECT_TRUE(result.standard_error.ends_with(failure + " and is lost\n"))
        << result.standard_error;
  }
}

TEST_P(InPlaceAtEachSystemCall, ARestoreThatFailsAtEachOfItsCallsIsToldAndTheOldBytesSaved) {
  // A device that fails: the run's write fails with EIO, then the putting
  // back of the old bytes fails too, at each of its calls in turn. The old
  // bytes go to a new file beside the target, which the line names, and
  // the status is 99, not the code the report gives.
  const Writer writer = unprivileged();
  const RestoreOutcome restored =
      run_on_a_failing_device(writer, options(), arrange_sticky, {}, {});
  EXPECT_EQ(restored.result.exit_status, writer.binary.ends_with("vxpack") ? 160 : 73)
      << restored.result.standard_error;
  EXPECT_EQ(restored.names, std::vector<std::string>{});
  ASSERT_FALSE(restored.restore_calls.empty()) << "the old bytes were not put back";
  // Only the bytes the failed run changed are written back, and flushed.
  EXPECT_EQ(restored.restore_calls.back(), SYS_fsync);
  for (std::size_t call = 1; call <= restored.restore_calls.size(); ++call) {
    const long number = restored.restore_calls[call - 1];
    SCOPED_TRACE("the restore's call " + std::to_string(call) + " (system call " +
                 std::to_string(number) + ") fails");
    const RestoreOutcome outcome =
        run_on_a_failing_device(writer, options(), arrange_sticky, {static_cast<int>(call)}, {});
    // Once the old bytes are back, only whether they are on the disk is in
    // doubt.
    expect_restore_failure(writer, outcome,
                           number == SYS_fsync ? OldContent::not_flushed : OldContent::saved);
  }
  // The device failing for good from the run's failing write on.
  std::vector<int> every_call;
  for (int call = 1; call <= 20; ++call) every_call.push_back(call);
  expect_restore_failure(writer,
                         run_on_a_failing_device(writer, options(), arrange_sticky, every_call, {}),
                         OldContent::saved);
}

TEST_P(InPlaceAtEachSystemCall, AFirstWriteThatFailsLeavesNothingToRestore) {
  // The file is as it was: nothing is written back, and the failure is an
  // ordinary one, with its own status and no line about the old content.
  Writer writer = unprivileged();
  writer.failing_write = 1;
  const RestoreOutcome outcome = run_on_a_failing_device(writer, options(), arrange_sticky, {}, {});
  const RunResult& result = outcome.result;
  const bool vxpack = writer.binary.ends_with("vxpack");
  EXPECT_EQ(result.exit_status, vxpack ? 160 : 73) << result.standard_error;
  EXPECT_EQ(outcome.restore_calls, std::vector<long>{});
  EXPECT_EQ(outcome.names, std::vector<std::string>{});
  EXPECT_EQ(outcome.target, older());
  EXPECT_TRUE(result.standard_error.ends_with(
      (vxpack ? report_reason("sub/prog", 160, Site::header) : writer.write_failure) + "\n"))
      << result.standard_error;
}

TEST_P(InPlaceAtEachSystemCall, ARestoreWhoseReadsFailPutsEveryPieceBack) {
  // What the file holds cannot be compared with the old bytes: they are
  // written back whole, and the failure is an ordinary one.
  const Writer writer = unprivileged();
  const RestoreOutcome outcome =
      run_on_a_failing_device(writer, options(), arrange_sticky, {}, {}, 0, true);
  const bool vxpack = writer.binary.ends_with("vxpack");
  EXPECT_EQ(outcome.result.exit_status, vxpack ? 160 : 73) << outcome.result.standard_error;
  EXPECT_FALSE(outcome.restore_calls.empty()) << "nothing was written back";
  EXPECT_EQ(outcome.target, older());
  EXPECT_EQ(outcome.names, std::vector<std::string>{});
  EXPECT_TRUE(outcome.result.standard_error.ends_with(writer.write_failure + "\n"))
      << outcome.result.standard_error;
}

TEST(InPlaceTwiceAtEachSystemCall, ASecondFileWhoseFirstWriteFailsLeavesNothingToRestore) {
  // vxinfo -x -f writes two objects in place, one after the other: the
  // first one's writes say nothing of the second, whose first write fails.
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files to other users";
  if (const std::string why = system_call_stepping_unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const UnprivilegedRunner runner(vxinfo_binary());
  Writer writer = vxinfo_writer(true);
  writer.binary = runner.binary();
  writer.failing_write = 1;
  const std::string first_object = make_object("FIRST", 300);
  writer.inputs = {{"in.85g", make_link_file({{"aaa", 0x0C, shell_program_data(first_object, 0xFD)},
                                              {"prog", 0x0C, shell_program_data(object(), 0xFD)}})
                                  .bytes}};
  const auto arrange = [](const Scene& scene) {
    arrange_sticky(scene);
    const fs::path first = scene.directory() / "aaa.obj";
    write_file(first, older());
    ASSERT_EQ(lchown(first.c_str(), kOtherUser, kOtherUser), 0);
    fs::permissions(first, fs::perms(0666));
  };
  // Every call on the target after its failing write fails too: any
  // restore there would be told.
  std::vector<int> every_call;
  for (int call = 1; call <= 20; ++call) every_call.push_back(call);
  const RestoreOutcome outcome =
      run_on_a_failing_device(writer, runner.as_user({}), arrange, every_call, {});
  EXPECT_EQ(outcome.result.exit_status, 73) << outcome.result.standard_error;
  EXPECT_EQ(outcome.restore_calls, std::vector<long>{});
  EXPECT_EQ(outcome.target, older());
  EXPECT_EQ(outcome.result.standard_error.find("old content"), std::string::npos)
      << outcome.result.standard_error;
}

TEST_P(InPlaceAtEachSystemCall, AnOldContentThatCannotBeSavedEitherIsToldLost) {
  const Writer writer = unprivileged();
  // Saved at the first try; then its saving fails at each of its calls in
  // turn, and no part of it is left.
  const RestoreOutcome saved = run_on_a_failing_device(writer, options(), arrange_sticky, {1}, {});
  expect_restore_failure(writer, saved, OldContent::saved);
  ASSERT_FALSE(saved.save_calls.empty());
  for (std::size_t call = 1; call <= saved.save_calls.size(); ++call) {
    SCOPED_TRACE("the saving's call " + std::to_string(call) + " (system call " +
                 std::to_string(saved.save_calls[call - 1]) + ") fails");
    expect_restore_failure(
        writer,
        run_on_a_failing_device(writer, options(), arrange_sticky, {1}, {static_cast<int>(call)}),
        OldContent::lost);
  }
  // A directory the user may not write: no new file can go beside it.
  const auto unwritable = [](const Scene& scene) {
    fs::permissions(scene.target(), fs::perms(0666));
    fs::permissions(scene.directory(), fs::perms(0555));
  };
  expect_restore_failure(writer, run_on_a_failing_device(writer, options(), unwritable, {1}, {}),
                         OldContent::lost);
}

TEST_P(InPlaceAtEachSystemCall, ABreakOrAnEndSignalWhoseRestoreFailsSaysSoToo) {
  // Ctrl-C or SIGTERM just before the target's write, then the putting back
  // of the old bytes fails: the line says where they went, after "^C" where
  // the run acts on the break itself (vxpack; then with status 99), else as
  // the process ends by the signal.
  const Writer writer = unprivileged();
  const bool vxpack = writer.binary.ends_with("vxpack");
  const std::string target = "sub/" + writer.target;
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    const RestoreOutcome outcome =
        run_on_a_failing_device(writer, options(), arrange_sticky, {1}, {}, signal);
    const RunResult& result = outcome.result;
    ASSERT_EQ(outcome.names.size(), 1u) << result.standard_error;
    const std::string notice = writer.notice_start + target +
                               ": the old content could not be restored; it is saved as sub/" +
                               outcome.names.front() + "\n";
    if (vxpack && signal == SIGINT) {
      EXPECT_EQ(result.exit_status, 99);
      EXPECT_TRUE(result.standard_error.ends_with("^C\n" + notice)) << result.standard_error;
    } else {
      EXPECT_EQ(result.signal, signal) << result.exit_status;
      EXPECT_TRUE(result.standard_error.ends_with(notice)) << result.standard_error;
    }
    EXPECT_EQ(result.standard_output.find("Runtime error"), std::string::npos);
    EXPECT_EQ(outcome.saved, older());
  }
}

// Sends `signal` to the run just before its first write to a file of its
// own (not a standard stream): the new file, or the target written in
// place, is made and about to change.
class SignalAtTheFirstWrite final : public FromTheFirstLook {
 public:
  SignalAtTheFirstWrite(const Writer& writer, int signal)
      : FromTheFirstLook(writer), signal_(signal) {}

 protected:
  int entering_counted(const SystemCall& call, pid_t program) override {
    const bool to_a_file = (call.number == SYS_write || call.number == SYS_pwrite64) &&
                           call.arguments[0] > STDERR_FILENO;
    if (to_a_file && !sent_) {
      kill(program, signal_);
      sent_ = true;
    }
    return 0;
  }

 private:
  int signal_;
  bool sent_ = false;
};

struct MidRunSignal {
  std::string name;
  int number;
};

// The signals of a fault, which may come from outside too; the two the C
// library keeps for itself (below SIGRTMIN); and, beside them, an end
// signal and a real-time one.
std::vector<MidRunSignal> ending_signals() {
  return {{"SIGSEGV", SIGSEGV}, {"SIGBUS", SIGBUS},    {"SIGILL", SIGILL}, {"SIGFPE", SIGFPE},
          {"SIGTRAP", SIGTRAP}, {"SIGSYS", SIGSYS},    {"signal 32", 32},  {"signal 33", 33},
          {"SIGTERM", SIGTERM}, {"SIGRTMIN", SIGRTMIN}};
}

void expect_ended_by_each_signal_unchanged(const Writer& writer, const RunOptions& options,
                                           const std::function<void(const Scene&)>& arrange) {
  for (const MidRunSignal& signal : ending_signals()) {
    SCOPED_TRACE(signal.name);
    const Scene scene(writer);
    arrange(scene);
    const std::vector<std::string> before = scene.listing();
    const std::vector<std::string> work_before = list_directory(scene.work());
    SignalAtTheFirstWrite sender(writer, signal.number);
    const RunResult result = scene.run(sender, options);
    EXPECT_EQ(result.signal, signal.number) << "status " << result.exit_status << "\n"
                                            << result.standard_error;
    EXPECT_EQ(file_at(scene.target()),
              writer.replaces ? std::optional<std::string>(older()) : std::nullopt);
    EXPECT_EQ(scene.listing(), before) << "a temporary file was left";
    EXPECT_EQ(list_directory(scene.work()), work_before) << "a core file was left";
  }
  // A closed pipe and a file-size limit are failed writes, not ends: their
  // signals stay ignored, and the run goes on to its end.
  for (const MidRunSignal& signal :
       {MidRunSignal{"SIGPIPE", SIGPIPE}, MidRunSignal{"SIGXFSZ", SIGXFSZ}}) {
    SCOPED_TRACE(signal.name);
    const Scene scene(writer);
    arrange(scene);
    SignalAtTheFirstWrite sender(writer, signal.number);
    const RunResult result = scene.run(sender, options);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(file_at(scene.target()), writer.written);
  }
}

class SignalsMidRun : public ::testing::TestWithParam<Writer> {};

TEST_P(SignalsMidRun, EndTheRunByTheSignalWithTheNewFileRemoved) {
  if (const std::string why = system_call_stepping_unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  expect_ended_by_each_signal_unchanged(GetParam(), {}, [](const Scene&) {});
}

INSTANTIATE_TEST_SUITE_P(Writers, SignalsMidRun,
                         ::testing::Values(vxpack_writer(), vxinfo_writer(true),
                                           vxinfo_writer(false)),
                         [](const auto& info) { return info.param.label; });

TEST_P(InPlaceAtEachSystemCall, SignalsMidRunEndItByTheSignalWithTheOldBytesBack) {
  expect_ended_by_each_signal_unchanged(unprivileged(), options(), arrange_sticky);
}

INSTANTIATE_TEST_SUITE_P(Writers, InPlaceAtEachSystemCall,
                         ::testing::Values(vxpack_writer(), vxinfo_writer(true)),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace vxpack::testing
