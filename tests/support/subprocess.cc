/*
 * Starts programs in child processes, collects how they ended and what they wrote, and kills what
 * they leave running. run() forks a child that enters its own session and execs, while the parent
 * polls both output pipes until they close or time runs out, then reaps the child. HeldRun spreads
 * the same steps over an object's life: the constructor starts the child on a pipe already full,
 * drain() and wait() share one time limit, and the destructor kills and reaps what is left. Both
 * depend on the setsid in the child, since end_session finds processes by their session number.
 */
#include "support/subprocess.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace vxpack::testing {

const char* vxpack_binary() { return VXPACK_BINARY; }
const char* vxinfo_binary() { return VXINFO_BINARY; }

namespace {

constexpr int kNobody = 65534;

// Makes a single read, so it does not block when poll has just reported the descriptor. An
// interrupted read leaves `open` as it is and the caller's next poll tries again; end of file or
// another error clears it.
void drain(int fd, std::string& into, bool& open) {
  char chunk[4096];
  const ssize_t got = ::read(fd, chunk, sizeof chunk);
  if (got > 0) {
    into.append(chunk, static_cast<std::size_t>(got));
  } else if (got == 0 || errno != EINTR) {
    open = false;
  }
}

// Whether process `pid` runs (has not ended) in the session `session`, by
// its /proc/PID/stat.
bool runs_in_session(pid_t pid, pid_t session) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The fields after the command name, which is in parentheses.
  const auto name_end = line.rfind(')');
  if (name_end == std::string::npos) return false;
  // The last parenthesis is the one that counts, as the name may hold some itself: "42 (a) b) S 1
  // 42 42" leaves "S 1 42 42", that is state, parent, group and session.
  std::istringstream fields(line.substr(name_end + 1));
  char state = 0;
  long parent = 0, group = 0, its_session = 0;
  if (!(fields >> state >> parent >> group >> its_session)) return false;
  // A zombie keeps its session number until its parent reaps it. Counting it would make
  // end_session find the unreaped leader in every round.
  return its_session == session && state != 'Z' && state != 'X';
}

}  // namespace

void end_session(pid_t leader) {
  // HeldRun's pid_ starts at -1, and neither that nor 0 names a child's session.
  if (leader <= 0) return;
  // One that is being killed may start another meanwhile: look again until
  // none is left.
  for (int round = 0; round < 200; ++round) {
    bool found = false;
    // With an error code, a /proc that cannot be opened gives an empty listing instead of an
    // exception, and the function returns after one round.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(name));
      // Held before it is looked at, so that the signal goes to the very
      // process looked at, never to one that took its number since.
      const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
      if (handle < 0) continue;
      if (runs_in_session(pid, leader)) {
        // A process signalled still counts as found, so another round checks that it has gone.
        syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0);
        found = true;
      }
      close(handle);
    }
    if (!found) return;
    // Gives the killed processes time to go. The 200 rounds bound the sleeping to about one
    // second, after which the function returns even if some are left.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// `removed` is applied to the inherited entries only, before `extra` is added: with "A" in
// `removed` and "A=1" in `extra`, the child gets A=1.
std::vector<std::string> child_environment(const std::vector<std::string>& extra,
                                           const std::vector<std::string>& removed) {
  // Without a '=' the whole entry is the name, so `removed` can hold bare names.
  const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  const auto named_in = [&](const std::vector<std::string>& list, std::string_view name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& entry) { return name_of(entry) == name; });
  };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!named_in(removed, name_of(*entry))) environment.emplace_back(*entry);
  }
  // A later entry takes the place of an earlier one of the same name.
  for (const std::string& entry : extra) {
    std::erase_if(environment,
                  [&](const std::string& earlier) { return name_of(earlier) == name_of(entry); });
    environment.push_back(entry);
  }
  return environment;
}

// The pointers lead into the strings of `words` itself, which must outlive them and must not be
// changed or grow until the exec.
std::vector<char*> exec_pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

ChildCommand::ChildCommand(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extra_environment)
    : words_{program}, environment_(child_environment(extra_environment)) {
  // All words go in before the pointers are taken, since an insertion may move the strings.
  // Copying is deleted for the same reason: a copy's pointers would still lead into the source.
  words_.insert(words_.end(), arguments.begin(), arguments.end());
  argv_ = exec_pointers(words_);
  envp_ = exec_pointers(environment_);
}

// execve does not search PATH, and a relative program path is resolved from the directory the
// child has changed to by then.
void ChildCommand::exec() { execve(words_.front().c_str(), argv_.data(), envp_.data()); }

// An exec resets caught signals by itself, but ignored signals and the signal mask pass through
// it, so both are reset here. SIGKILL and SIGSTOP cannot be changed.
void start_with_default_signals() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number != SIGKILL && signal_number != SIGSTOP) signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool limit_and_become(long long file_size_limit, int user, int group,
                      const std::vector<gid_t>& more_groups) {
  if (file_size_limit >= 0) {
    // The soft limit only, which is what a write meets: a test program may
    // lift it for its own files (the fault injector's trace).
    rlimit limit{};
    // Read first so that the hard limit is written back unchanged.
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(file_size_limit);
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The groups come before the user, because after setuid the process no longer has the privilege
  // to change them. An empty `more_groups` drops the supplementary groups inherited from the test;
  // without a group, `more_groups` is not used.
  if (group >= 0 &&
      (setgroups(more_groups.size(), more_groups.data()) != 0 || setgid(group) != 0)) {
    return false;
  }
  return user < 0 || setuid(user) == 0;
}

// The directory is entered before the user changes, so the test's own rights decide whether it can
// be. dup2 leaves the close-on-exec flag off the standard streams, while the pipe ends they came
// from close at the exec. _exit keeps the child from running the test's exit handlers or flushing
// its buffered output a second time.
void enter_run_child(const RunOptions& options, int input, int output, int error) {
  setsid();
  if (chdir(options.directory.c_str()) != 0) _exit(126);
  dup2(input >= 0 ? input : ::open("/dev/null", O_RDONLY), STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  dup2(error, STDERR_FILENO);
  start_with_default_signals();
  if (!limit_and_become(options.file_size_limit, options.user, options.group,
                        options.more_groups)) {
    _exit(126);
  }
}

RunResult run(const std::string& program, const std::vector<std::string>& arguments,
              const RunOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
      pipe2(in_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }

  ChildCommand command(program, arguments, options.environment);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    enter_run_child(options, options.standard_input.empty() ? -1 : in_pipe[0], out_pipe[1],
                    err_pipe[1]);
    command.exec();
    _exit(127);
  }
  // The parent must give up its writing ends, or the reading ends would never come to end of file
  // and the loop below would run until the timeout.
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(in_pipe[0]);
  if (!options.standard_input.empty()) {
    // Small inputs only: they fit in the pipe.
    (void)!::write(in_pipe[1], options.standard_input.data(), options.standard_input.size());
  }
  // Closing this end gives the child end of file after its input.
  close(in_pipe[1]);

  RunResult result;
  bool out_open = true, err_open = true;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  while (out_open || err_open) {
    // poll skips a negative descriptor. A stream that has ended would otherwise be reported at
    // once every time, and the loop would spin.
    pollfd watch[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0},
                       {err_open ? err_pipe[0] : -1, POLLIN, 0}};
    const int ready = poll(watch, 2, 100);
    if (ready > 0) {
      // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the read in
      // drain then finds the end.
      if (watch[0].revents) drain(out_pipe[0], result.standard_output, out_open);
      if (watch[1].revents) drain(err_pipe[0], result.standard_error, err_open);
    }
    // Everything it started goes with it, so that none holds the pipes;
    // one that left the session may, and is read no longer.
    const auto now = std::chrono::steady_clock::now();
    // With the default 20 s, the session is killed once 20 s have passed, and reading stops after
    // 25 s if a process outside the session still holds a pipe.
    if (!result.timed_out && now > deadline) {
      end_session(child);
      result.timed_out = true;
    } else if (result.timed_out && now > deadline + std::chrono::seconds(5)) {
      break;
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // What it left running when it ended, a job in the background or a
  // writer waiting on a FIFO, keeps its group: looked for only then.
  if (kill(-child, 0) == 0) end_session(child);
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  if (result.timed_out) {
    result.standard_error += "\n[run] " + program + " still ran after " +
                             std::to_string(options.timeout.count()) +
                             " s: it was killed with everything it started\n";
  }
  return result;
}

UnprivilegedRunner::UnprivilegedRunner(const std::string& binary) : as_root_(geteuid() == 0) {
  if (!as_root_) {
    binary_ = binary;
    return;
  }
  // The build tree may lie where nobody cannot reach it; a temporary
  // directory is open to everyone.
  namespace fs = std::filesystem;
  const fs::path copy = binary_directory_ / fs::path(binary).filename().string();
  fs::copy_file(binary, copy);
  // Sets mode 0755 whatever the mode of the source, so that nobody can read and execute the copy.
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  binary_ = copy.string();
}

namespace {

RunResult result_of(int status) {
  RunResult result;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace

HeldRun::HeldRun(const std::vector<std::string>& command, const std::filesystem::path& directory,
                 Stream held, bool non_blocking, std::chrono::seconds let_go)
    : let_go_(let_go) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pipe_ = ends[0];
  // As small as the system makes it, then full.
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  // Nobody reads the pipe yet, so a blocking write would hang the test once it is full. With a
  // capacity of 4096 the first write fits, the second fails, and filling_ is 4096.
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string filling(4096, 'f');
  for (;;) {
    const ssize_t put = ::write(ends[1], filling.data(), filling.size());
    if (put <= 0) break;
    filling_ += static_cast<std::size_t>(put);
  }
  // The flag belongs to the open pipe end, which the child shares after the fork, so what is set
  // here also governs the run's own writes.
  if (!non_blocking) fcntl(ends[1], F_SETFL, 0);

  program_ = command.front();
  std::vector<std::string> words = command;
  std::vector<char*> argv = exec_pointers(words);
  std::vector<std::string> environment = child_environment({});
  std::vector<char*> envp = exec_pointers(environment);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setsid();
    if (chdir(directory.c_str()) != 0) _exit(126);
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(held == Stream::output ? ends[1] : null, STDOUT_FILENO);
    dup2(held == Stream::error ? ends[1] : null, STDERR_FILENO);
    start_with_default_signals();
    // Some end signals leave a core, which is not what the tests look at.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // From here on only the run and its descendants hold the writing end, so drain() meets end of
  // file when they are gone.
  close(ends[1]);
}

HeldRun::~HeldRun() {
  end_session(pid_);
  // An empty ended_ means that the child has not been reaped yet; it can be reaped only once.
  if (!ended_ && pid_ > 0) {
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(pipe_);
}

bool HeldRun::waits_in(long number) const {
  std::ifstream call("/proc/" + std::to_string(pid_) + "/syscall");
  std::string line;
  // The file begins with the call's number. The space after it keeps 1 from matching a line that
  // starts with "12 ".
  return std::getline(call, line) && line.starts_with(std::to_string(number) + " ");
}

bool HeldRun::ended() {
  int status;
  if (!ended_ && waitpid(pid_, &status, WNOHANG) == pid_) ended_ = result_of(status);
  return ended_.has_value();
}

void HeldRun::end_outlived() {
  // drain() may come here in each round after the limit, and wait() after it; the kill and the
  // message happen once.
  if (timed_out_) return;
  timed_out_ = true;
  end_session(pid_);
  std::fprintf(stderr, "[HeldRun] %s still ran %lld s after the test let it go: killed\n",
               program_.c_str(), static_cast<long long>(let_go_.count()));
}

std::string HeldRun::drain() {
  // The first of drain() and wait() starts the clock for both: 15 s spent in one leaves 5 s of a
  // 20 s limit to the other.
  if (!waited_since_) waited_since_ = std::chrono::steady_clock::now();
  std::string read;
  char chunk[4096];
  for (;;) {
    if (std::chrono::steady_clock::now() > *waited_since_ + let_go_) end_outlived();
    pollfd watch{pipe_, POLLIN, 0};
    const int ready = poll(&watch, 1, 100);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    const ssize_t got = ::read(pipe_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    read.append(chunk, static_cast<std::size_t>(got));
  }
  // Cuts off the constructor's filling: of 4103 bytes read after a filling of 4096, the last 7 are
  // the run's. The min keeps substr from throwing when fewer bytes came.
  return read.substr(std::min(filling_, read.size()));
}

// Looks every 5 ms instead of blocking, so that the limit can be enforced. It does not read the
// pipe: a run blocked on its write needs drain() first, or it stays until the limit.
RunResult HeldRun::wait() {
  if (!waited_since_) waited_since_ = std::chrono::steady_clock::now();
  while (!ended()) {
    if (std::chrono::steady_clock::now() > *waited_since_ + let_go_) {
      end_outlived();
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      ended_ = result_of(status);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ended_->timed_out = timed_out_;
  return *ended_;
}

std::vector<NamedSignal> end_signals() {
  return {{"sighup", SIGHUP},       {"sigquit", SIGQUIT},   {"sigabrt", SIGABRT},
          {"sigusr1", SIGUSR1},     {"sigusr2", SIGUSR2},   {"sigalrm", SIGALRM},
          {"sigterm", SIGTERM},     {"sigxcpu", SIGXCPU},   {"sigvtalrm", SIGVTALRM},
          {"sigprof", SIGPROF},     {"sigpoll", SIGPOLL},   {"sigpwr", SIGPWR},
          {"sigstkflt", SIGSTKFLT}, {"sigrtmin", SIGRTMIN}, {"sigrtmax", SIGRTMAX}};
}

void give_to_unprivileged_user(const std::filesystem::path& path) {
  if (geteuid() != 0) return;
  // Changes a symbolic link itself, not its target, and nothing inside a directory.
  if (lchown(path.c_str(), kNobody, kNobody) != 0) {
    throw std::runtime_error("cannot chown " + path.string());
  }
}

int UnprivilegedRunner::user() const { return as_root_ ? kNobody : static_cast<int>(getuid()); }
int UnprivilegedRunner::group() const { return as_root_ ? kNobody : static_cast<int>(getgid()); }

RunOptions UnprivilegedRunner::as_user(RunOptions options) const {
  // Without root, the options stay as they are: setting a group would make limit_and_become call
  // setgroups, which needs privileges.
  if (as_root_) {
    options.user = kNobody;
    options.group = kNobody;
  }
  return options;
}

}  // namespace vxpack::testing
