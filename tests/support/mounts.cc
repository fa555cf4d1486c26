#include "support/mounts.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "support/files.h"
#include "support/subprocess.h"

namespace vxpack::testing {

namespace {

namespace fs = std::filesystem;

// Not in the system's headers: ext4's (and XFS's) shutdown request, and its
// two ways that write no data after: with the journal flushed first, or
// with it lost.
constexpr unsigned long kShutDownFileSystem = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kShutDownFlushingTheJournal = 0x1;
constexpr std::uint32_t kShutDownLosingTheJournal = 0x2;

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// A loop device on `image` that detaches itself once nothing holds it open:
// after its mount goes, or at once when it is never mounted. Its open
// descriptor, or -1 with `problem` set.
int attach_loop_device(const fs::path& image, std::string& device, std::string& problem) {
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    problem = system_error("no /dev/loop-control");
    return -1;
  }
  const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  int loop = -1;
  // Another process may take the free device first: then the next one.
  for (int attempt = 0; attempt < 20 && backing >= 0 && loop < 0; ++attempt) {
    const int number = ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) {
      problem = system_error("no free loop device");
      break;
    }
    device = "/dev/loop" + std::to_string(number);
    const int candidate = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (candidate < 0) {
      problem = system_error("cannot open " + device);
      break;
    }
    loop_config config{};
    config.fd = static_cast<std::uint32_t>(backing);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (ioctl(candidate, LOOP_CONFIGURE, &config) == 0) {
      loop = candidate;
    } else {
      problem = system_error("cannot set up " + device);
      ::close(candidate);
      if (errno != EBUSY) break;
    }
  }
  if (backing < 0) problem = system_error("cannot open " + image.string());
  if (backing >= 0) ::close(backing);
  ::close(control);
  return loop;
}

}  // namespace

std::string enter_private_mount_namespace() {
  static const std::string why_not = []() -> std::string {
    const uid_t user = geteuid();
    const gid_t group = getegid();
    if (user == 0 ? unshare(CLONE_NEWNS) != 0 : unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return system_error("no private mount namespace");
    }
    if (user != 0) {
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << user << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << group << " 1";
    }
    // Mounts made here must not spread back to where we came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return system_error("cannot make the mounts private");
    }
    return "";
  }();
  return why_not;
}

std::string ext4_mounts_unavailable() {
  static const std::string why_not = []() -> std::string {
    if (geteuid() != 0) return "loop devices and ext4 mounts need root";
    if (const std::string why = enter_private_mount_namespace(); !why.empty()) return why;
    // A container may have the control device but not the loop devices, or
    // no right to mount: one small file system made and mounted tells.
    const TempDir probe;
    std::string why = make_ext4_image(probe / "disk.img", 1 << 20);
    if (why.empty()) {
      Mount mount;
      if (!mount.ext4(probe / "disk.img", probe / "disk")) why = mount.problem();
    }
    return why.empty() ? "" : "no ext4 file system of a test's own here: " + why;
  }();
  return why_not;
}

bool Mount::fail(const std::string& what) {
  problem_ = system_error(what);
  return false;
}

bool Mount::tmpfs(const fs::path& point, std::uint64_t bytes) {
  unmount();
  fs::create_directories(point);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (mount("tmpfs", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    return fail("cannot mount a tmpfs");
  }
  point_ = point;
  mounted_ = true;
  return true;
}

bool Mount::bind(const fs::path& source, const fs::path& point) {
  unmount();
  if (mount(source.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return fail("cannot bind-mount " + source.string());
  }
  point_ = point;
  mounted_ = true;
  return true;
}

bool Mount::ext4(const fs::path& image, const fs::path& point, const std::string& options) {
  unmount();
  std::string device;
  const int loop = attach_loop_device(image, device, problem_);
  if (loop < 0) return false;
  fs::create_directories(point);
  const bool mounted = mount(device.c_str(), point.c_str(), "ext4", 0,
                             options.empty() ? nullptr : options.c_str()) == 0;
  if (!mounted) problem_ = system_error("cannot mount " + device);
  // The mount holds the device now; without it, it detaches itself here.
  ::close(loop);
  if (!mounted) return false;
  point_ = point;
  mounted_ = true;
  return true;
}

bool Mount::write_out() {
  const int root = ::open(point_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return fail("cannot open " + point_.string());
  const bool written = syncfs(root) == 0;
  ::close(root);
  return written || fail("cannot write the file system out");
}

bool Mount::cut_power(bool journal_written) {
  const int root = ::open(point_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return fail("cannot open " + point_.string());
  std::uint32_t how = journal_written ? kShutDownFlushingTheJournal : kShutDownLosingTheJournal;
  const bool stopped = ioctl(root, kShutDownFileSystem, &how) == 0;
  ::close(root);
  return stopped || fail("cannot shut the file system down");
}

void Mount::unmount() {
  if (!mounted_) return;
  if (umount2(point_.c_str(), 0) != 0) umount2(point_.c_str(), MNT_DETACH);
  mounted_ = false;
}

std::string make_ext4_image(const fs::path& image, std::uint64_t bytes) {
  {
    std::ofstream created(image, std::ios::binary);
    if (!created) return "cannot create " + image.string();
  }
  fs::resize_file(image, bytes);
  // Small and written out whole at once: a small journal and few inodes,
  // made now rather than by the kernel later, so that the image takes its
  // room at once and nothing writes to it but the test's runs.
  const RunResult made =
      run(VXPACK_MKFS_EXT4, {"-q", "-F", "-N", "128", "-J", "size=1", "-E",
                             "nodiscard,lazy_itable_init=0,lazy_journal_init=0", image.string()});
  if (made.exit_status != 0) return "mkfs.ext4 failed: " + made.standard_error;
  return "";
}

std::uint64_t fill_file_system(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  const std::vector<char> zeros(64 * 1024, 0);
  std::uint64_t written = 0;
  for (std::size_t piece = zeros.size(); piece > 0;) {
    const ssize_t put = ::write(fd, zeros.data(), piece);
    if (put > 0) {
      written += static_cast<std::uint64_t>(put);
    } else if (put == 0 || errno != EINTR) {
      // Full: the last room may take a smaller piece.
      piece /= 2;
    }
  }
  fsync(fd);
  ::close(fd);
  return written;
}

}  // namespace vxpack::testing
