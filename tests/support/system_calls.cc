/*
 * Forks a child that asks to be traced and execs the program, then resumes it from stop to stop
 * until it ends, calling the watcher at the entry and exit of its system calls. A call the watcher
 * wants to fail is cancelled at the entry and given its error at the exit, so state must carry
 * over between those two stops. A second thread enforces the timeout by killing, which wakes the
 * stepping thread from its wait. The functions at the end read the program's memory and its /proc
 * entries, and are meant to be called by a watcher while the program is stopped.
 */
#include "support/system_calls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vxpack::testing {

namespace {

// A child that cannot be traced says so by this status.
constexpr int kNotTraceable = 125;

#if defined(__x86_64__)
constexpr bool kKnownPlatform = true;

// At a call's entry: takes its number away, so that the kernel makes none.
bool unmake_call(pid_t program) {
  user_regs_struct registers{};
  if (ptrace(PTRACE_GETREGS, program, nullptr, &registers) != 0) return false;
  // No call has number -1, so the kernel goes straight on to the exit stop. The result it leaves
  // there is an error of its own, which set_result() then replaces.
  registers.orig_rax = static_cast<unsigned long long>(-1);
  return ptrace(PTRACE_SETREGS, program, nullptr, &registers) == 0;
}

// At a call's exit: what it returns.
bool set_result(pid_t program, long result) {
  user_regs_struct registers{};
  if (ptrace(PTRACE_GETREGS, program, nullptr, &registers) != 0) return false;
  // The kernel reports an error as its negated number: a result of -28 reaches the program's C
  // library as -1 with errno 28 (ENOSPC).
  registers.rax = static_cast<unsigned long long>(result);
  return ptrace(PTRACE_SETREGS, program, nullptr, &registers) == 0;
}
#else
constexpr bool kKnownPlatform = false;
bool unmake_call(pid_t) { return false; }
bool set_result(pid_t, long) { return false; }
#endif

int open_for_output(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  return fd;
}

// Kills the program should it outlive `timeout`, as run() does.
class Deadline {
 public:
  Deadline(pid_t program, std::chrono::seconds timeout)
      : thread_([this, program, timeout] {
          std::unique_lock lock(mutex_);
          // The predicate covers spurious wake-ups and an over_ set before this wait began; the
          // wait yields false only if the time ran out with over_ still unset.
          if (!ended_.wait_for(lock, timeout, [this] { return over_; })) {
            // Set before the kill, so that whoever sees the program die of it already finds
            // fired() true.
            fired_ = true;
            end_session(program);
          }
        }) {}
  // Whether the program outlived it. Once the stepping is over.
  bool fired() const { return fired_; }
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      // Changed under the mutex, or the notification could fall between the thread's check of
      // over_ and its going to sleep, and the join would last the whole timeout.
      over_ = true;
    }
    ended_.notify_one();
    thread_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool over_ = false;
  std::atomic<bool> fired_ = false;
  // Declared last, so that the thread starts when the members it uses are already constructed.
  std::thread thread_;
};

// However the stepping ends, by an exception of the watcher's too, the
// program is killed and reaped, not left stopped behind.
class ReapedAtTheEnd {
 public:
  explicit ReapedAtTheEnd(pid_t program) : program_(program) {}
  ~ReapedAtTheEnd() {
    // Once reaped, the process id may be given to another process, which must be neither killed
    // nor waited for.
    if (reaped_) return;
    end_session(program_);
    int status = 0;
    while (waitpid(program_, &status, __WALL) < 0 && errno == EINTR) {
    }
  }
  ReapedAtTheEnd(const ReapedAtTheEnd&) = delete;
  ReapedAtTheEnd& operator=(const ReapedAtTheEnd&) = delete;
  void reaped() { reaped_ = true; }

 private:
  pid_t program_;
  bool reaped_ = false;
};

int wait_for(pid_t program) {
  int status = 0;
  while (waitpid(program, &status, __WALL) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  return status;
}

// Steps `program`, stopped after its exec, to its end.
int step_through(pid_t program, SystemCallWatcher& watcher) {
  int status = wait_for(program);
  // A child that ended before its exec, with kNotTraceable or 127, has nothing to step through;
  // its status is the result.
  if (!WIFSTOPPED(status)) return status;
  // An exec of its own (a sanitizer's runtime may make one) stops it as an
  // event, not with a SIGTRAP to pass on.
  ptrace(PTRACE_SETOPTIONS, program, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  // Kept outside the loop because entry and exit are separate stops: left() gets the number and
  // arguments recorded at the entry.
  SystemCall call;
  long ordinal = 0;
  int failing = 0;
  int passed_on = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, program, nullptr, passed_on);
    // Cleared after each resume, so that a signal is delivered once and not again at the next
    // stop.
    passed_on = 0;
    status = wait_for(program);
    if (WIFEXITED(status) || WIFSIGNALED(status)) return status;
    if (!WIFSTOPPED(status)) continue;
    const int stop = WSTOPSIG(status);
    // The exec event comes between the entry and exit of its call, so `call` and `failing` are
    // left as they are.
    if (status >> 16 != 0) continue;  // an event: the exec
    // PTRACE_O_TRACESYSGOOD adds the 0x80, which tells a system call stop (5 | 128 = 133) from a
    // real SIGTRAP (5).
    if (stop == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (ptrace(PTRACE_GET_SYSCALL_INFO, program, sizeof info, &info) <= 0) continue;
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        call = SystemCall{.ordinal = ++ordinal, .number = static_cast<long>(info.entry.nr)};
        for (std::size_t at = 0; at < call.arguments.size(); ++at) {
          call.arguments[at] = info.entry.args[at];
        }
        failing = watcher.entering(call, program);
        // If the call cannot be cancelled it goes ahead, and its true result must then stand at
        // the exit.
        if (failing != 0 && !unmake_call(program)) failing = 0;
      } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
        call.result = static_cast<long>(info.exit.rval);
        if (failing != 0 && set_result(program, -failing)) call.result = -failing;
        failing = 0;
        watcher.left(call, program);
      }
      continue;
    }
    // A signal on its way to the program goes on to it; a stop by one (a
    // group stop, which has no signal to pass on) is let go on.
    siginfo_t signal_info{};
    // In a group stop this request fails, so passed_on stays 0 and the program is resumed without
    // a signal.
    if (ptrace(PTRACE_GETSIGINFO, program, nullptr, &signal_info) == 0) passed_on = stop;
  }
}

// Counts the calls of a program, to see that stepping works.
class Counter final : public SystemCallWatcher {
 public:
  int entering(const SystemCall&, pid_t) override {
    ++calls;
    return 0;
  }
  void left(const SystemCall&, pid_t) override {}
  long calls = 0;
};

}  // namespace

std::string system_call_stepping_unavailable() {
  // The probe runs once per process; later calls return the stored answer.
  static const std::string why = [] {
    if (!kKnownPlatform) {
      return std::string("stepping through system calls is written for x86-64 Linux only");
    }
    Counter counter;
    const RunResult result = run_watched("/bin/true", {}, {}, counter);
    if (result.exit_status == kNotTraceable || counter.calls == 0) {
      return std::string("ptrace is not allowed here (PTRACE_TRACEME refused)");
    }
    return std::string();
  }();
  return why;
}

RunResult run_watched(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options, SystemCallWatcher& watcher) {
  if (!options.standard_input.empty()) throw std::logic_error("no standard input when watched");
  const TempDir streams;
  // Files rather than pipes: the parent is busy stepping and could not drain a pipe, so a full one
  // would block the program for good.
  const int output = open_for_output(streams / "output");
  const int error = open_for_output(streams / "error");

  ChildCommand command(program, arguments, options.environment);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    enter_run_child(options, -1, output, error);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // Must precede the exec, which then stops the child for step_through() to take over.
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kNotTraceable);
    command.exec();
    // _exit() skips the exit handlers and stdio buffers the child copied from the parent.
    _exit(127);
  }
  close(output);
  close(error);
  int status = 0;
  bool timed_out = false;
  {
    ReapedAtTheEnd reaping(child);
    // Destroyed before `reaping`: if the watcher throws, the timeout thread is joined before the
    // child is reaped and its process id freed.
    const Deadline deadline(child, options.timeout);
    status = step_through(child, watcher);
    reaping.reaped();
    timed_out = deadline.fired();
  }
  RunResult result;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.standard_output = read_file(streams / "output");
  result.standard_error = read_file(streams / "error");
  if (timed_out) {
    result.timed_out = true;
    result.standard_error += "\n[run_watched] " + program + " still ran after " +
                             std::to_string(options.timeout.count()) + " s: it was killed\n";
  }
  return result;
}

std::string string_in(pid_t program, std::uint64_t address) {
  std::string text;
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  // Limits a string with no end in sight. The check comes before each read, so the text can reach
  // 4095 + 256 = 4351 bytes.
  while (text.size() < 4096) {
    // Never across a page, which may not be there.
    char chunk[256];
    // With 4096-byte pages, address 0x1FF0 leaves 16 bytes: those are read first, and the next
    // read starts at 0x2000.
    const std::uint64_t in_page = page - address % page;
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, in_page));
    iovec local{chunk, wanted};
    iovec remote{reinterpret_cast<void*>(address), wanted};
    const ssize_t got = process_vm_readv(program, &local, 1, &remote, 1, 0);
    // Unreadable memory ends the string with what was read so far, which is empty if the first
    // read fails.
    if (got <= 0) break;
    const std::string_view read(chunk, static_cast<std::size_t>(got));
    if (const std::size_t end = read.find('\0'); end != std::string_view::npos) {
      return text.append(read.substr(0, end));
    }
    text.append(read);
    address += static_cast<std::uint64_t>(got);
  }
  return text;
}

std::optional<struct stat> status_of_descriptor(pid_t program, long fd) {
  struct stat status {};
  const std::string path = "/proc/" + std::to_string(program) + "/fd/" + std::to_string(fd);
  // A number that is not an open descriptor, such as AT_FDCWD (-100), has no such entry and gives
  // nullopt.
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return status;
}

std::optional<int> flags_of_descriptor(pid_t program, long fd) {
  std::ifstream info("/proc/" + std::to_string(program) + "/fdinfo/" + std::to_string(fd));
  std::string line;
  while (std::getline(info, line)) {
    if (!line.starts_with("flags:")) continue;
    std::istringstream value(line.substr(6));
    int flags = 0;
    // The kernel prints the flags in octal: 02000002 is O_RDWR | O_CLOEXEC.
    if (value >> std::oct >> flags) return flags;
  }
  return std::nullopt;
}

std::vector<long> open_descriptors(pid_t program) {
  std::vector<long> descriptors;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(program) + "/fd", error)) {
    // Entries are named by descriptor number and come in directory order, not sorted. If the
    // directory cannot be opened, the list is empty.
    descriptors.push_back(std::stol(entry.path().filename().string()));
  }
  return descriptors;
}

}  // namespace vxpack::testing
