// A shell's job control, for the terminal tests: runs a command as a job
// (a process group of its own, given the terminal's foreground) and, when
// the job stops (Ctrl-Z, SIGTSTP), does what a shell and the user at it do:
//
//   job_shell [--when-stopped fg|bg|term|int-bg] [--own-mode saved|editor|editor-tostop|quiet]
//             [--report FILE] [--mode-at-stop FILE] -- COMMAND ARG...
//
// At the job's first stop it writes the terminal's mode as the job left it
// to the --mode-at-stop file, before anything else touches the terminal
// (one line of decimal numbers: the input, output, control and local flags,
// then each control character). Then it takes the terminal back and sets a
// mode of its own, as a shell or the editor it returns to sets theirs: the mode the
// terminal had when job_shell started (saved, the default), an editor's
// (echo and canonical input off, with TOSTOP for editor-tostop), or the
// one a user sets with `stty -echo -echoctl -echonl noflsh` (quiet), which
// is the mode vxpack itself keeps while it runs. Then:
//   fg      gives the terminal back to the job and continues it (the default)
//   bg      continues it in the background
//   term    sends it SIGTERM and continues it, as `kill %1` does
//   int-bg  sends it SIGINT, then continues it in the background
// A second stop (on terminal output in the background) kills the job, and
// job_shell ends with status 125: the tests take that as a fault. The
// report file gets a line when the job has stopped and one when the action
// is taken. When the job ends, job_shell takes the terminal back (its mode
// untouched) and ends as the job did: its status, or its signal.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr int kStoppedAgain = 125;
constexpr int kUsage = 64;

int usage() {
  std::fprintf(
      stderr,
      "usage: job_shell [--when-stopped fg|bg|term|int-bg] "
      "[--own-mode saved|editor|editor-tostop|quiet] [--report FILE] [--mode-at-stop FILE] "
      "-- COMMAND ARG...\n");
  return kUsage;
}

void report(const char* path, const char* line) {
  if (path == nullptr) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!::write(fd, line, std::strlen(line));
  ::close(fd);
}

void write_mode(const char* path, int terminal) {
  termios mode{};
  if (path == nullptr || tcgetattr(terminal, &mode) != 0) return;
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) return;
  std::fprintf(file, "%lu %lu %lu %lu", static_cast<unsigned long>(mode.c_iflag),
               static_cast<unsigned long>(mode.c_oflag), static_cast<unsigned long>(mode.c_cflag),
               static_cast<unsigned long>(mode.c_lflag));
  for (const cc_t character : mode.c_cc)
    std::fprintf(file, " %u", static_cast<unsigned>(character));
  std::fprintf(file, "\n");
  std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view when_stopped = "fg", own_mode = "saved";
  const char* report_path = nullptr;
  const char* mode_path = nullptr;
  int first = 1;
  for (; first + 1 < argc && std::string_view(argv[first]) != "--"; first += 2) {
    const std::string_view option = argv[first];
    if (option == "--when-stopped") {
      when_stopped = argv[first + 1];
    } else if (option == "--own-mode") {
      own_mode = argv[first + 1];
    } else if (option == "--report") {
      report_path = argv[first + 1];
    } else if (option == "--mode-at-stop") {
      mode_path = argv[first + 1];
    } else {
      return usage();
    }
  }
  if (first >= argc || std::string_view(argv[first]) != "--" || first + 1 >= argc) return usage();
  char** command = argv + first + 1;

  const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios saved{};
  if (terminal < 0 || tcgetattr(terminal, &saved) != 0) {
    std::perror("job_shell: the terminal");
    return 71;
  }
  termios mine = saved;
  if (own_mode == "quiet") {
    mine.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOCTL | ECHONL);
    mine.c_lflag |= NOFLSH;
  } else if (own_mode != "saved") {
    mine.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    if (own_mode == "editor-tostop") mine.c_lflag |= TOSTOP;
  }
  // A shell is not stopped by the terminal it manages.
  for (const int signal_number : {SIGTTOU, SIGTTIN, SIGTSTP}) ::signal(signal_number, SIG_IGN);

  const pid_t job = fork();
  if (job < 0) return 71;
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(terminal, getpgrp());
    for (const int signal_number : {SIGTTOU, SIGTTIN, SIGTSTP}) ::signal(signal_number, SIG_DFL);
    execvp(command[0], command);
    std::perror("job_shell: exec");
    _exit(127);
  }
  setpgid(job, job);
  tcsetpgrp(terminal, job);

  int stops = 0;
  int status = 0;
  for (;;) {
    if (waitpid(job, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      return 71;
    }
    if (!WIFSTOPPED(status)) break;
    if (stops == 0) write_mode(mode_path, terminal);
    tcsetpgrp(terminal, getpgrp());
    if (++stops > 1) {
      const int stop_signal = WSTOPSIG(status);
      kill(-job, SIGKILL);
      waitpid(job, &status, 0);
      std::fprintf(stderr, "job_shell: the job stopped again (signal %d)\n", stop_signal);
      return kStoppedAgain;
    }
    report(report_path, "stopped\n");
    tcsetattr(terminal, TCSANOW, &mine);
    if (when_stopped == "fg") {
      tcsetpgrp(terminal, job);
    } else if (when_stopped == "term") {
      kill(-job, SIGTERM);
    } else if (when_stopped == "int-bg") {
      kill(-job, SIGINT);
    }
    kill(-job, SIGCONT);
    report(report_path, "continued\n");
  }
  tcsetpgrp(terminal, getpgrp());
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  const int signal_number = WTERMSIG(status);
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  return 128 + signal_number;
}
