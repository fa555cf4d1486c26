// Watching a file for being opened, read or written (inotify): to show
// that a run never opened what it was not to touch.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace vxpack::testing {

// Watches a file for being opened, read or written, from its making to the
// end of the scope.
class OpenWatch {
 public:
  explicit OpenWatch(const std::filesystem::path& path)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        watch_(inotify_add_watch(fd_, path.c_str(),
                                 IN_OPEN | IN_ACCESS | IN_MODIFY | IN_CLOSE_WRITE)) {}
  ~OpenWatch() { ::close(fd_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool watching() const { return fd_ >= 0 && watch_ >= 0; }
  // The events seen so far, but the end of the watch itself.
  int events() const {
    alignas(inotify_event) char buffer[4096];
    int seen = 0;
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) return seen;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_IGNORED) == 0) ++seen;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
  int watch_;
};

}  // namespace vxpack::testing
