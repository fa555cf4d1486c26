// Runs a command with a pseudo-terminal as its standard input and
// controlling terminal, leaving its standard output and error as they are:
//   with-console [--rows N] [--columns N] [--timeout SECONDS] COMMAND ARG...
// Wine gives a Windows program started so a console of that size, which its
// tests read through the console API, while their own output still goes to
// the caller (ctest) undisturbed. What the console shows on the terminal is
// read and dropped. Exits with the command's status (128 + the signal that
// ended it); a command that outlives the timeout is killed.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: with-console [--rows N] [--columns N] [--timeout SECONDS] COMMAND ARG...\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 25, columns = 80, timeout_seconds = 120;
  int first = 1;
  for (; first + 1 < argc; first += 2) {
    const std::string_view option = argv[first];
    int* value = option == "--rows"      ? &rows
                 : option == "--columns" ? &columns
                 : option == "--timeout" ? &timeout_seconds
                                         : nullptr;
    if (value == nullptr) break;
    *value = std::atoi(argv[first + 1]);
  }
  if (first >= argc || rows <= 0 || columns <= 0 || timeout_seconds <= 0) return usage();

  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("with-console: openpty");
    return 71;
  }

  const pid_t child = fork();
  if (child < 0) {
    std::perror("with-console: fork");
    return 71;
  }
  if (child == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    close(slave);
    close(master);
    execvp(argv[first], argv + first);
    std::fprintf(stderr, "with-console: %s: %s\n", argv[first], std::strerror(errno));
    _exit(127);
  }
  close(slave);

  // Drains the terminal (a full one would stop the console) until the
  // command ends or its time is up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "with-console: %s: timed out after %d s\n", argv[first],
                   timeout_seconds);
      kill(-child, SIGKILL);
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    pollfd watch{master, POLLIN, 0};
    if (poll(&watch, 1, 50) > 0) {
      char chunk[4096];
      if (read(master, chunk, sizeof chunk) <= 0) usleep(50 * 1000);  // hung up: just wait
    }
  }
  close(master);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
