// File systems of a test's own, for faults that only a real file system
// shows: a small tmpfs, an ext4 file system on a loop device that can be
// shut down as a power cut would stop it, a file mounted on its own. All of
// them are mounted in a mount namespace private to the test process, so
// that nobody else sees them and they go with the process however it ends;
// a loop device is set to detach itself when its last mount goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vxpack::testing {

// Puts this process in a mount namespace of its own (as root a plain one;
// else one inside a user namespace in which this user is root, possible
// only while the process has one thread). Empty when that worked, else why
// not. Only the first call does anything.
std::string enter_private_mount_namespace();

// Why a test that needs loop devices and ext4 mounts cannot run here, or
// empty when it can: they need root, and this process must then be in a
// private mount namespace (which this enters).
std::string ext4_mounts_unavailable();

// A mount on `point` while in scope; detached at the end.
class Mount {
 public:
  Mount() = default;
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  ~Mount() { unmount(); }

  // A tmpfs of `bytes` bytes, open to every user.
  bool tmpfs(const std::filesystem::path& point, std::uint64_t bytes);
  // The file `source` mounted on the file `point` as well.
  bool bind(const std::filesystem::path& source, const std::filesystem::path& point);
  // The ext4 file system in the file `image`, through a loop device of its
  // own, with mount options `options` ("" for none).
  bool ext4(const std::filesystem::path& image, const std::filesystem::path& point,
            const std::string& options = "");
  // Why the last mount failed.
  const std::string& problem() const { return problem_; }

  // Puts everything written to the file system so far on its disk, as a
  // sync does for it alone.
  bool write_out();
  // Stops the file system as a power cut would (EXT4_IOC_SHUTDOWN): what
  // was not on the disk by now is lost, and nothing is written to it any
  // more. With `journal_written`, the changes of names and sizes that the
  // journal holds by then are written first (as when the cut comes after
  // the journal's next commit); else they are lost too.
  bool cut_power(bool journal_written);
  // Unmounts it now; a later ext4() on the same image mounts what the
  // disk holds.
  void unmount();

 private:
  bool fail(const std::string& what);

  std::filesystem::path point_;
  bool mounted_ = false;
  std::string problem_;
};

// A new ext4 file system of `bytes` bytes in the file `image`. Empty when
// made, else why not.
std::string make_ext4_image(const std::filesystem::path& image, std::uint64_t bytes);

// Writes zeros to `path` until its file system is full; the bytes written.
std::uint64_t fill_file_system(const std::filesystem::path& path);

}  // namespace vxpack::testing
