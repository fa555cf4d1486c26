// Permissions: the object file is only read, so one that cannot be written
// converts; the new group file gets what a plain create gives, and a
// replaced one keeps its own.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>

#include "support/console_text.h"
#include "support/group_file.h"
#include "support/objects.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

namespace fs = std::filesystem;

struct FileStatus {
  unsigned mode;
  int user;
  int group;
};

FileStatus status_of(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) ADD_FAILURE() << "no " << path;
  return {static_cast<unsigned>(status.st_mode & 07777), static_cast<int>(status.st_uid),
          static_cast<int>(status.st_gid)};
}

void set_mode(const fs::path& path, unsigned mode) {
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Runs `program` under the file-creation mask `mask` (set by a shell that
// then execs it).
RunResult run_with_umask(const std::string& program, unsigned mask,
                         const std::vector<std::string>& arguments, const RunOptions& options) {
  std::ostringstream script;
  script << "umask " << std::oct << mask << " && exec \"$0\" \"$@\"";
  std::vector<std::string> words{"-c", script.str(), program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return run("/bin/sh", words, options);
}

// A file that stands before the run: its mode, whose it is and who runs
// the program.
struct FileBeforeCase {
  const char* label;
  unsigned mode;
  bool owned_by_runner;
  bool unprivileged;
};

void PrintTo(const FileBeforeCase& file_case, std::ostream* out) { *out << file_case.label; }

class ReadOnlyObjects : public ::testing::TestWithParam<FileBeforeCase> {};

TEST_P(ReadOnlyObjects, ConvertAndStayUnchanged) {
  const FileBeforeCase& object_case = GetParam();
  TempDir dir;
  const UnprivilegedRunner unprivileged;
  const std::string object = make_object("READONLY", 700);
  write_file(dir / "prog.obj", object);
  if (object_case.owned_by_runner) give_to_unprivileged_user(dir / "prog.obj");
  set_mode(dir / "prog.obj", object_case.mode);
  const FileStatus object_status = status_of(dir / "prog.obj");

  const RunOptions options{.directory = dir.path()};
  const RunResult result = object_case.unprivileged ? unprivileged.run({"prog", "end"}, options)
                                                    : run_vxpack({"prog", "end"}, options);

  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(console_lines(result.standard_error), done_lines(object.size()));
  EXPECT_EQ(read_file(dir / "prog.85g"), expected_group_file("prog", object, 0x7D));
  EXPECT_EQ(read_file(dir / "prog.obj"), object);
  const FileStatus after = status_of(dir / "prog.obj");
  EXPECT_EQ(after.mode, object_status.mode);
  EXPECT_EQ(after.user, object_status.user);
}

INSTANTIATE_TEST_SUITE_P(
    Conversion, ReadOnlyObjects,
    ::testing::Values(FileBeforeCase{"read_only_for_everyone", 0444, false, false},
                      FileBeforeCase{"someone_elses_read_only", 0444, false, true},
                      FileBeforeCase{"own_owner_read_only", 0400, true, true},
                      FileBeforeCase{"own_read_only_for_everyone", 0444, true, true}),
    [](const auto& info) { return std::string(info.param.label); });

struct UmaskCase {
  const char* label;
  unsigned umask;
  unsigned mode;
};

void PrintTo(const UmaskCase& umask_case, std::ostream* out) { *out << umask_case.label; }

class NewGroupFiles : public ::testing::TestWithParam<UmaskCase> {};

TEST_P(NewGroupFiles, GetReadAndWriteForAllLessTheUmask) {
  const UmaskCase& umask_case = GetParam();
  for (const bool unprivileged_run : {false, true}) {
    SCOPED_TRACE(unprivileged_run ? "unprivileged" : "as the test's user");
    TempDir dir;
    const UnprivilegedRunner unprivileged;
    const std::string object = make_object("MASKED", 40);
    write_file(dir / "prog.obj", object);

    const RunResult result = unprivileged_run
                                 ? run_with_umask(unprivileged.binary(), umask_case.umask, {"prog"},
                                                  unprivileged.as_user({.directory = dir.path()}))
                                 : run_with_umask(vxpack_binary(), umask_case.umask, {"prog"},
                                                  {.directory = dir.path()});

    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(read_file(dir / "prog.85g"), expected_group_file("prog", object, 0xFD));
    const FileStatus status = status_of(dir / "prog.85g");
    EXPECT_EQ(status.mode, umask_case.mode) << std::oct << status.mode;
    EXPECT_EQ(status.user, unprivileged_run ? unprivileged.user() : static_cast<int>(geteuid()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Conversion, NewGroupFiles,
    ::testing::Values(UmaskCase{"umask_022", 022, 0644}, UmaskCase{"umask_027", 027, 0640},
                      UmaskCase{"umask_077", 077, 0600}, UmaskCase{"umask_000", 0, 0666},
                      UmaskCase{"umask_002", 002, 0664}, UmaskCase{"umask_137", 0137, 0640}),
    [](const auto& info) { return std::string(info.param.label); });

class ExistingGroupFiles : public ::testing::TestWithParam<FileBeforeCase> {};

// Under a umask that would give a new file 0600, a replaced file keeps its
// mode, and its owner where the run may give it back.
TEST_P(ExistingGroupFiles, KeepTheirModeAndOwner) {
  const FileBeforeCase& existing = GetParam();
  if (!existing.unprivileged && geteuid() != 0 && existing.mode == 0444) {
    GTEST_SKIP() << "only root may replace a read-only group file";
  }
  TempDir dir;
  const UnprivilegedRunner unprivileged;
  const std::string object = make_object("KEPT", 90);
  write_file(dir / "prog.obj", object);
  write_file(dir / "prog.85g", "an earlier group file");
  if (existing.owned_by_runner) give_to_unprivileged_user(dir / "prog.85g");
  set_mode(dir / "prog.85g", existing.mode);
  const FileStatus before = status_of(dir / "prog.85g");

  const RunOptions options{.directory = dir.path()};
  const RunResult result =
      existing.unprivileged
          ? run_with_umask(unprivileged.binary(), 077, {"prog"}, unprivileged.as_user(options))
          : run_with_umask(vxpack_binary(), 077, {"prog"}, options);

  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(read_file(dir / "prog.85g"), expected_group_file("prog", object, 0xFD));
  const FileStatus after = status_of(dir / "prog.85g");
  EXPECT_EQ(after.mode, before.mode) << std::oct << after.mode;
  EXPECT_EQ(after.user, before.user);
  EXPECT_EQ(after.group, before.group);
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"prog.85g", "prog.obj"}));
}

INSTANTIATE_TEST_SUITE_P(
    Conversion, ExistingGroupFiles,
    ::testing::Values(FileBeforeCase{"mode_0644", 0644, false, false},
                      FileBeforeCase{"mode_0666", 0666, false, false},
                      FileBeforeCase{"mode_0604", 0604, false, false},
                      FileBeforeCase{"read_only_replaced_by_root", 0444, false, false},
                      FileBeforeCase{"another_users_file_replaced_by_root", 0640, true, false},
                      FileBeforeCase{"own_file_mode_0660", 0660, true, true},
                      FileBeforeCase{"own_file_mode_0604", 0604, true, true}),
    [](const auto& info) { return std::string(info.param.label); });

// A group file writable by all but another user's, replaced by a run that
// is not root's: the new file keeps the mode, and is the runner's, as a
// file the runner made.
TEST(GroupFileReplacement, AnotherUsersFileReplacedWithoutRootBecomesTheRunners) {
  const UnprivilegedRunner unprivileged;
  if (geteuid() != 0) GTEST_SKIP() << "the other user's file needs root to be made";
  TempDir dir;
  const std::string object = make_object("THEIRS", 90);
  write_file(dir / "prog.obj", object);
  write_file(dir / "prog.85g", "an earlier group file");
  set_mode(dir / "prog.85g", 0666);
  set_mode(dir.path(), 0777);

  const RunResult result = unprivileged.run({"prog"}, {.directory = dir.path()});

  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(read_file(dir / "prog.85g"), expected_group_file("prog", object, 0xFD));
  const FileStatus after = status_of(dir / "prog.85g");
  EXPECT_EQ(after.mode, 0666u) << std::oct << after.mode;
  EXPECT_EQ(after.user, unprivileged.user());
}

// A group file that is a symbolic link, or one of two names of a file, is
// replaced by a new file: what the link or the other name leads to keeps
// its bytes.
TEST(GroupFileReplacement, LinksAreReplacedNotWrittenThrough) {
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "second name");
    TempDir dir;
    const std::string object = make_object("LINKED", 90);
    write_file(dir / "prog.obj", object);
    write_file(dir / "elsewhere", "kept as it was");
    if (symbolic) {
      fs::create_symlink("elsewhere", dir / "prog.85g");
    } else {
      fs::create_hard_link(dir / "elsewhere", dir / "prog.85g");
    }

    const RunResult result = run_vxpack({"prog"}, {.directory = dir.path()});

    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_FALSE(fs::is_symlink(dir / "prog.85g"));
    EXPECT_EQ(fs::hard_link_count(dir / "prog.85g"), 1u);
    EXPECT_EQ(read_file(dir / "prog.85g"), expected_group_file("prog", object, 0xFD));
    EXPECT_EQ(read_file(dir / "elsewhere"), "kept as it was");
  }
}

}  // namespace
}  // namespace vxpack::testing
