// Permissions: the object file is only read, so one that cannot be written
// converts; the new group file gets what a plain create gives (the umask,
// or the directory's default ACL), and a replaced one keeps its own: its
// mode, its access ACL, and its owner and group where the run may give
// them, never opening itself to another group.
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

// The group of a shared directory, and another member of it.
constexpr gid_t kClub = 2000;
constexpr uid_t kOtherMember = 65533;

// Another user's group file in a directory both may write: the runner may
// be in its group, or write it only because everyone may.
struct SharedFileCase {
  const char* label;
  unsigned directory_mode;
  unsigned mode;
  bool runner_in_the_group;
  // The replacement's group and mode; its owner is the runner.
  gid_t group_after;
  unsigned mode_after;
};

void PrintTo(const SharedFileCase& shared, std::ostream* out) { *out << shared.label; }

class SharedGroupFiles : public ::testing::TestWithParam<SharedFileCase> {};

// The replacement keeps the group where the runner may give it, and opens
// itself to no group the older file was not open to.
TEST_P(SharedGroupFiles, KeepTheirGroupOrOpenToNoOtherGroup) {
  const SharedFileCase& shared = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files to other users and groups";
  TempDir dir;
  const UnprivilegedRunner unprivileged;
  const std::string object = make_object("CLUB", 90);
  write_file(dir / "prog.obj", object);
  write_file(dir / "prog.85g", "another member's group file");
  ASSERT_EQ(lchown(dir.path().c_str(), 0, kClub), 0);
  set_mode(dir.path(), shared.directory_mode);
  ASSERT_EQ(lchown((dir / "prog.85g").c_str(), kOtherMember, kClub), 0);
  set_mode(dir / "prog.85g", shared.mode);

  RunOptions options = unprivileged.as_user({.directory = dir.path()});
  if (shared.runner_in_the_group) options.more_groups = {kClub};
  const RunResult result = run_with_umask(unprivileged.binary(), 022, {"prog"}, options);

  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(read_file(dir / "prog.85g"), expected_group_file("prog", object, 0xFD));
  const FileStatus after = status_of(dir / "prog.85g");
  EXPECT_EQ(after.user, unprivileged.user());
  EXPECT_EQ(after.group, static_cast<int>(shared.group_after));
  EXPECT_EQ(after.mode, shared.mode_after) << std::oct << after.mode;
}

INSTANTIATE_TEST_SUITE_P(
    Conversion, SharedGroupFiles,
    ::testing::Values(
        // t.85g alice:club 0660, bob of the club replaces it.
        SharedFileCase{"member_of_the_files_group", 0775, 0660, true, kClub, 0660},
        SharedFileCase{"member_of_the_files_group_read_for_all", 0775, 0664, true, kClub, 0664},
        // Not of the club: the new file's own group gets nothing.
        SharedFileCase{"outsider_replacing_a_file_all_may_write", 0777, 0666, false, 65534, 0606}),
    [](const auto& info) { return std::string(info.param.label); });

// ACLs, read and set with the acl package's tools.
std::string acl_of(const fs::path& path) {
  const RunResult got =
      run(VXPACK_GETFACL, {"--omit-header", "--numeric", "--absolute-names", path.string()});
  return got.exit_status == 0 ? got.standard_output : "getfacl failed: " + got.standard_error;
}

void set_acl(const std::vector<std::string>& arguments) {
  const RunResult set = run(VXPACK_SETFACL, arguments);
  ASSERT_EQ(set.exit_status, 0) << set.standard_error;
}

// Why the file system under `directory` keeps no ACLs, or empty.
std::string acls_unsupported(const fs::path& directory) {
  const fs::path probe = directory / "acl-probe";
  write_file(probe, "");
  const RunResult set = run(VXPACK_SETFACL, {"-m", "u:65533:r", probe.string()});
  fs::remove(probe);
  return set.exit_status == 0 ? "" : "this file system keeps no ACLs: " + set.standard_error;
}

std::string lines(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& entry : entries) text += entry + "\n";
  return text + "\n";
}

TEST(Acls, ANewFileGetsTheDirectorysDefaultAclWhateverTheUmask) {
  TempDir dir;
  if (const std::string why = acls_unsupported(dir.path()); !why.empty()) GTEST_SKIP() << why;
  const std::string object = make_object("ACL", 50);
  write_file(dir / "prog.obj", object);
  set_acl({"-d", "-m", "u::rw,g::r,o::-,u:65533:rw,m::rw", dir.path().string()});

  const RunResult result =
      run_with_umask(vxpack_binary(), 077, {"prog"}, {.directory = dir.path()});

  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(read_file(dir / "prog.85g"), expected_group_file("prog", object, 0xFD));
  EXPECT_EQ(acl_of(dir / "prog.85g"),
            lines({"user::rw-", "user:65533:rw-", "group::r--", "mask::rw-", "other::---"}));
}

TEST(Acls, AReplacedFileKeepsItsOwnAccessAclAndTakesNoneFromTheDirectory) {
  // With an ACL of its own, and without one, in a directory whose default
  // ACL would give the other user more.
  for (const bool own_acl : {true, false}) {
    SCOPED_TRACE(own_acl ? "an ACL of its own" : "no ACL of its own");
    TempDir dir;
    if (const std::string why = acls_unsupported(dir.path()); !why.empty()) GTEST_SKIP() << why;
    const std::string object = make_object("ACL", 50);
    write_file(dir / "prog.obj", object);
    write_file(dir / "prog.85g", "an earlier group file");
    set_mode(dir / "prog.85g", 0640);
    if (own_acl) set_acl({"-m", "u:65533:rw,g:65532:r,m::rw", (dir / "prog.85g").string()});
    set_acl({"-d", "-m", "u::rwx,g::rwx,o::rwx,u:65531:rwx", dir.path().string()});
    const std::string before = acl_of(dir / "prog.85g");

    const RunResult result =
        run_with_umask(vxpack_binary(), 077, {"prog"}, {.directory = dir.path()});

    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(read_file(dir / "prog.85g"), expected_group_file("prog", object, 0xFD));
    EXPECT_EQ(acl_of(dir / "prog.85g"), before);
  }
}

TEST(Acls, AnotherGroupGetsNothingFromTheCopiedAcl) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files to other users and groups";
  TempDir dir;
  if (const std::string why = acls_unsupported(dir.path()); !why.empty()) GTEST_SKIP() << why;
  const UnprivilegedRunner unprivileged;
  const std::string object = make_object("ACL", 50);
  write_file(dir / "prog.obj", object);
  write_file(dir / "prog.85g", "another member's group file");
  ASSERT_EQ(lchown((dir / "prog.85g").c_str(), kOtherMember, kClub), 0);
  set_mode(dir / "prog.85g", 0666);
  set_acl({"-m", "u:65532:rw,m::rw", (dir / "prog.85g").string()});

  const RunResult result = run_with_umask(unprivileged.binary(), 022, {"prog"},
                                          unprivileged.as_user({.directory = dir.path()}));

  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(status_of(dir / "prog.85g").group, unprivileged.group());
  EXPECT_EQ(acl_of(dir / "prog.85g"),
            lines({"user::rw-", "user:65532:rw-", "group::---", "mask::rw-", "other::rw-"}));
}

// A group file that is a symbolic link, or one of two names of a file, is
// replaced by a new file: what the link or the other name leads to keeps
// its bytes.
// A directory the user may enter and write but not read (d-wx-wx-wx) is
// held by its path alone, and its flush is the whole file system's: the
// run is done, whether it makes the group file or replaces one.
TEST(GroupFileDirectory, OneTheUserMayWriteButNotReadTakesTheGroupFile) {
  for (const bool over_existing_group_file : {false, true}) {
    SCOPED_TRACE(over_existing_group_file ? "over an older group file" : "a new group file");
    TempDir root;
    const fs::path dir = root / "dir";
    fs::create_directory(dir);
    const std::string object = make_object("UNREAD", 90);
    write_file(dir / "prog.obj", object);
    set_mode(dir / "prog.obj", 0644);
    if (over_existing_group_file) {
      write_file(dir / "prog.85g", "an earlier group file");
      give_to_unprivileged_user(dir / "prog.85g");
    }
    give_to_unprivileged_user(dir);
    set_mode(dir, 0333);
    const UnprivilegedRunner unprivileged;

    const RunResult result = unprivileged.run({"prog"}, {.directory = dir});

    set_mode(dir, 0755);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error << result.standard_output;
    EXPECT_EQ(console_lines(result.standard_error), done_lines(object.size()));
    EXPECT_EQ(read_file(dir / "prog.85g"), expected_group_file("prog", object, 0xFD));
    EXPECT_EQ(list_directory(dir), (std::vector<std::string>{"prog.85g", "prog.obj"}));
  }
}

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
