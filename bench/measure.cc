// Runs whole processes for the benchmark and measures them from outside.
//
//   measure pairs ROUNDS [--unlink PATH]... [--status CODE] -- A [ARGS...] -- B [ARGS...]
//     Runs A and B one after the other, ROUNDS times, A first in even rounds
//     and B first in odd ones, so that drift of the machine falls on both
//     alike. Prints one line per round: the wall times of A and B in
//     nanoseconds, from the spawn to the end of the wait. Each PATH is
//     removed before every run, outside the timed span: the runs then make
//     their output afresh instead of replacing it. A is to exit with CODE
//     (0 when not given), B with 0.
//
//   measure peak [--status CODE] -- CMD [ARGS...]
//     Runs CMD once, stops it at its exit and prints its peak resident set
//     in KiB (VmHWM of its own address space).
//
// Every child runs in a session of its own (no controlling terminal) with
// standard input, output and error on /dev/null, as in a build script. A
// child that does not exit with the status expected makes the measurement
// fail.
//
// Why not the rusage of wait4: Linux folds the high-water mark of the
// address space that exec replaces into ru_maxrss, and a child spawned by
// vfork or fork starts in a copy of the parent's, so ru_maxrss reports at
// least the measuring process's own size. VmHWM, read at the exit stop,
// belongs to the new program's address space alone.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "measure: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

[[noreturn]] void fail_status(const char* program, int status) {
  if (WIFEXITED(status)) {
    std::fprintf(stderr, "measure: %s exited with status %d\n", program, WEXITSTATUS(status));
  } else {
    std::fprintf(stderr, "measure: %s ended by signal %d\n", program,
                 WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  std::exit(2);
}

std::int64_t now_ns() {
  struct timespec at;
  clock_gettime(CLOCK_MONOTONIC, &at);
  return static_cast<std::int64_t>(at.tv_sec) * 1000000000 + at.tv_nsec;
}

class QuietSpawner {
 public:
  QuietSpawner() {
    null_fd_ = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd_ < 0) fail("/dev/null");
    if (posix_spawn_file_actions_init(&actions_) != 0) fail("spawn actions");
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_adddup2(&actions_, null_fd_, fd);
    if (posix_spawnattr_init(&attributes_) != 0) fail("spawn attributes");
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID);
  }

  // The wall time of one run of `argv` in nanoseconds.
  std::int64_t time_run(char* const* argv, int expected_status) {
    const std::int64_t start = now_ns();
    pid_t pid;
    if (const int error = posix_spawn(&pid, argv[0], &actions_, &attributes_, argv, environ)) {
      errno = error;
      fail(argv[0]);
    }
    int status;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) fail("waitpid");
    }
    const std::int64_t end = now_ns();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expected_status) fail_status(argv[0], status);
    return end - start;
  }

 private:
  int null_fd_;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

long peak_resident_kib(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* status = std::fopen(path, "r");
  if (status == nullptr) fail(path);
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  return kib;
}

int measure_peak(char* const* argv, int expected_status) {
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    setsid();
    const int null_fd = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null_fd, fd);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(argv[0], argv);
    _exit(127);
  }
  long kib = -1;
  bool options_set = false;
  for (;;) {
    int status;
    if (waitpid(pid, &status, 0) < 0) {
      if (errno == EINTR) continue;
      fail("waitpid");
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) != expected_status)
        fail_status(argv[0], status);
      break;
    }
    int deliver = 0;
    if (!options_set) {
      // The stop right after the exec: from here on, stop again at the exit.
      if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) != 0) {
        fail("ptrace");
      }
      options_set = true;
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      kib = peak_resident_kib(pid);
    } else {
      deliver = WSTOPSIG(status);  // a signal meant for the child
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  if (kib < 0) {
    std::fprintf(stderr, "measure: no peak resident set for %s\n", argv[0]);
    return 2;
  }
  std::printf("%ld\n", kib);
  return 0;
}

int measure_pairs(long rounds, const std::vector<const char*>& unlinked, int first_status,
                  char* const* first, char* const* second) {
  QuietSpawner spawner;
  const auto time_fresh_run = [&](char* const* argv) {
    for (const char* path : unlinked) {
      if (unlink(path) != 0 && errno != ENOENT) fail(path);
    }
    return spawner.time_run(argv, argv == first ? first_status : 0);
  };
  for (long round = 0; round < rounds; ++round) {
    std::int64_t first_ns, second_ns;
    if (round % 2 == 0) {
      first_ns = time_fresh_run(first);
      second_ns = time_fresh_run(second);
    } else {
      second_ns = time_fresh_run(second);
      first_ns = time_fresh_run(first);
    }
    std::printf("%lld %lld\n", static_cast<long long>(first_ns), static_cast<long long>(second_ns));
  }
  return 0;
}

[[noreturn]] void usage() {
  std::fputs(
      "usage: measure pairs ROUNDS [--unlink PATH]... [--status CODE] -- A [ARGS...] -- B "
      "[ARGS...]\n"
      "       measure peak [--status CODE] -- CMD [ARGS...]\n",
      stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> words(argv, static_cast<std::size_t>(argc));
  if (words.size() < 2) usage();
  const std::string_view mode = words[1];
  // "--status CODE" at `at`, if it stands there; moves `at` past it.
  const auto expected_status = [&](std::size_t& at) {
    if (at + 1 >= words.size() || std::string_view(words[at]) != "--status") return 0;
    at += 2;
    return static_cast<int>(std::strtol(words[at - 1], nullptr, 10));
  };
  if (mode == "peak") {
    std::size_t at = 2;
    const int status = expected_status(at);
    if (words.size() < at + 2 || std::string_view(words[at]) != "--") usage();
    return measure_peak(&words[at + 1], status);
  }
  if (mode == "pairs") {
    if (words.size() < 3) usage();
    const long rounds = std::strtol(words[2], nullptr, 10);
    std::vector<const char*> unlinked;
    std::size_t at = 3;
    while (at + 1 < words.size() && std::string_view(words[at]) == "--unlink") {
      unlinked.push_back(words[at + 1]);
      at += 2;
    }
    const int first_status = expected_status(at);
    if (at >= words.size() || std::string_view(words[at]) != "--") usage();
    const std::size_t first = at + 1;
    // Split A's and B's words at the next "--"; each list ends in a null.
    std::size_t split = first;
    while (split < words.size() && std::string_view(words[split]) != "--") ++split;
    if (split == first || split + 1 >= words.size() || rounds <= 0) usage();
    words[split] = nullptr;
    return measure_pairs(rounds, unlinked, first_status, &words[first], &words[split + 1]);
  }
  usage();
}
