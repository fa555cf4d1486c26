// The set-up scripts leave the checkout its owner's: root installs the
// packages and hands the rest to the checkout's owner, after giving back
// what it made there before (scripts/checkout-owner.bash); the owner
// without root is told the one command that installs what is missing, and
// nothing is done.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kScripts = fs::path(VXPACK_SOURCE_DIR) / "scripts";
constexpr int kNobody = 65534;

// `from` copied to `to`, which everyone may read and run.
void copy_script(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to);
  fs::permissions(to, fs::perms(0755));
}

bool sudo_without_password() {
  for (const char* sudo : {"/usr/bin/sudo", "/bin/sudo"}) {
    if (access(sudo, X_OK) == 0) return run(sudo, {"-n", "true"}).exit_status == 0;
  }
  return false;
}

TEST(InstallDeps, WithoutRootNamesTheCommandThatInstallsAndDoesNothing) {
  RunOptions options{.timeout = 60s};
  if (geteuid() == 0) {
    options.user = kNobody;
    options.group = kNobody;
  } else if (sudo_without_password()) {
    GTEST_SKIP() << "this user has sudo without a password, with which the script installs";
  }
  TempDir dir;
  const fs::path script = dir / "install-deps";
  copy_script(kScripts / "install-deps", script);
  options.directory = dir.path();
  const std::string missing = "vxpack-test-no-such-package";
  // dpkg is installed wherever the script can run: it is not named.
  const RunResult result = run(script.string(), {"dpkg", missing}, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output, "");
  const std::string install = "apt-get install -y --no-install-recommends " + missing;
  // The command for this machine: through sudo where there is sudo.
  const bool sudo = run("/bin/sh", {"-c", "command -v sudo"}, options).exit_status == 0;
  const std::string command =
      sudo ? "sudo apt-get update && sudo " + install : "su -c 'apt-get update && " + install + "'";
  EXPECT_EQ(result.standard_error,
            "vxpack's set-up needs 1 Debian package, which only root can install: " + missing +
                "\nNothing was done. Install them with this command, then run this one again:\n  " +
                command + "\n");
  EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"install-deps"});
}

// Whose each file of `tree` is, by its path in the tree (links themselves).
std::vector<std::string> owners_of(const fs::path& tree) {
  std::vector<std::string> owners;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
    struct stat status;
    if (lstat(entry.path().c_str(), &status) != 0) continue;
    owners.push_back(entry.path().lexically_relative(tree).generic_string() + " " +
                     std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid));
  }
  std::sort(owners.begin(), owners.end());
  return owners;
}

// A checkout of `uid`:`gid` with what root made in it before, and a script
// of the set-up's kind: it sources the helper, hands over, then says who
// runs it and makes a file.
fs::path make_checkout(const TempDir& dir, int uid, int gid) {
  const fs::path checkout = dir / "checkout";
  fs::create_directories(checkout / "build" / "deep");
  write_file(checkout / "build" / "deep" / "made-by-root", "root's");
  write_file(checkout / "README", "the owner's");
  fs::create_symlink("/etc/hostname", checkout / "link");
  copy_script(kScripts / "checkout-owner.bash", checkout / "scripts" / "checkout-owner.bash");
  write_file(checkout / "scripts" / "probe", R"(#!/usr/bin/env bash
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/checkout-owner.bash
become_checkout_owner scripts/probe "$@"
echo "$(id -u):$(id -g) $HOME ${USER-} $*"
echo made >made-after
)");
  fs::permissions(checkout / "scripts" / "probe", fs::perms(0755));
  for (const fs::path& owned : {checkout, checkout / "README"}) {
    EXPECT_EQ(chown(owned.c_str(), uid, gid), 0) << owned;
  }
  return checkout;
}

// Every entry of `tree` as `uid`:`gid`.
std::vector<std::string> all_owned_by(const fs::path& tree, int uid, int gid) {
  std::vector<std::string> owners = owners_of(tree);
  for (std::string& owner : owners) {
    owner =
        owner.substr(0, owner.rfind(' ')) + " " + std::to_string(uid) + ":" + std::to_string(gid);
  }
  return owners;
}

TEST(CheckoutOwner, RootGivesTheCheckoutBackAndGoesOnAsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run in a checkout of another user's";
  TempDir dir;
  const fs::path checkout = make_checkout(dir, kNobody, kNobody);
  const passwd* nobody = getpwuid(kNobody);
  ASSERT_NE(nobody, nullptr) << "no account for uid 65534";
  const std::string name = nobody->pw_name, home = nobody->pw_dir;
  const gid_t group = nobody->pw_gid;

  const RunResult result =
      run("/bin/bash", {(checkout / "scripts" / "probe").string(), "one", "two"}, {.timeout = 60s});

  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, std::to_string(kNobody) + ":" + std::to_string(group) + " " +
                                        home + " " + name + " one two\n");
  EXPECT_EQ(result.standard_error,
            "scripts/probe: going on as " + name + ", the checkout's owner\n");
  EXPECT_EQ(owners_of(checkout), all_owned_by(checkout, kNobody, static_cast<int>(group)));
  // The link's own owner changed, not its target's.
  struct stat target;
  ASSERT_EQ(stat("/etc/hostname", &target), 0);
  EXPECT_EQ(target.st_uid, 0u);
}

TEST(CheckoutOwner, RootInItsOwnCheckoutRunsOnAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to be the checkout's owner as CI is";
  TempDir dir;
  const fs::path checkout = make_checkout(dir, 0, 0);

  const RunResult result =
      run("/bin/bash", {(checkout / "scripts" / "probe").string()}, {.timeout = 60s});

  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_TRUE(result.standard_output.starts_with("0:0 ")) << result.standard_output;
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(owners_of(checkout), all_owned_by(checkout, 0, 0));
}

// An owner with no account here has no home to run in: root runs on, and
// gives the checkout back at the end, what it made meanwhile included.
TEST(CheckoutOwner, AnOwnerWithoutAnAccountGetsTheCheckoutBackAtTheEnd) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run in a checkout of another user's";
  int uid = 4242;
  while (getpwuid(uid) != nullptr) ++uid;
  TempDir dir;
  const fs::path checkout = make_checkout(dir, uid, uid);

  const RunResult result =
      run("/bin/bash", {(checkout / "scripts" / "probe").string()}, {.timeout = 60s});

  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_TRUE(result.standard_output.starts_with("0:0 ")) << result.standard_output;
  ASSERT_TRUE(fs::exists(checkout / "made-after"));
  EXPECT_EQ(owners_of(checkout), all_owned_by(checkout, uid, uid));
}

}  // namespace
}  // namespace vxpack::testing
