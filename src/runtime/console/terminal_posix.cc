#include "runtime/console/terminal_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/process/process.h"
#include "runtime/process/process_posix.h"

namespace vxpack::runtime {

namespace {

// The mode the run wants while it is in front.
enum Wanted : sig_atomic_t { kNothing, kRunMode, kKeyWaitMode };

// Touched by the signal handlers (a stop, a continue, an end, a break). The
// main code changes them only with those signals held back.
int terminal_fd = -1;
volatile sig_atomic_t waiting_for_turn = 0;
volatile sig_atomic_t wanted = kNothing;
// Whether our own mode is in force, and so `found_mode` is to be given back.
volatile sig_atomic_t mode_in_force = 0;
// The mode found before ours was set: the one to give back.
struct termios found_mode {};
// Ours, as the terminal reports it once set.
struct termios mode_set {};

bool same_mode(const termios& one, const termios& other) {
  return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag &&
         one.c_cflag == other.c_cflag && one.c_lflag == other.c_lflag &&
         std::equal(std::begin(one.c_cc), std::end(one.c_cc), std::begin(other.c_cc));
}

termios mode_for(Wanted mode, const termios& found) {
  termios made = found;
  made.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOCTL | ECHONL);
  // A typed Ctrl-C must not make the terminal throw away text already
  // written: the break shows after it. Waiting keys are dropped by the
  // break itself.
  made.c_lflag |= NOFLSH;
  if (mode == kKeyWaitMode) {
    made.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN);
    made.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
    made.c_cc[VMIN] = 1;
    made.c_cc[VTIME] = 0;
  }
  return made;
}

bool terminal_in_foreground() {
  const pid_t group = tcgetpgrp(terminal_fd);
  return group >= 0 && group == getpgrp();
}

// Changing the terminal from the background would stop the process
// (SIGTTOU). Each change is made only in front, and this covers the moment
// in which the foreground may change after the look.
class TerminalOutputSignalHeld {
 public:
  TerminalOutputSignalHeld() {
    sigset_t terminal_output;
    sigemptyset(&terminal_output);
    sigaddset(&terminal_output, SIGTTOU);
    sigprocmask(SIG_BLOCK, &terminal_output, &saved_);
  }
  ~TerminalOutputSignalHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

// Sets the mode wanted, if the process is in front. A mode in force that is
// not the one set last was set by someone else meanwhile (the shell, after
// a stop): that is the mode to give back from now on.
extern "C" void take_up_terminal() {
  if (wanted == kNothing || !terminal_in_foreground()) return;
  termios now;
  if (tcgetattr(terminal_fd, &now) != 0) return;
  if (!mode_in_force || !same_mode(now, mode_set)) found_mode = now;
  const termios target = mode_for(static_cast<Wanted>(wanted), found_mode);
  TerminalOutputSignalHeld held;
  if (tcsetattr(terminal_fd, TCSANOW, &target) != 0) return;
  if (tcgetattr(terminal_fd, &mode_set) != 0) mode_set = target;
  mode_in_force = 1;
}

// Puts back the mode found, if ours is in force and the process is in
// front; behind, the mode is the foreground program's, and stays so.
extern "C" void give_back_terminal() {
  if (!mode_in_force) return;
  mode_in_force = 0;
  if (!terminal_in_foreground()) return;
  TerminalOutputSignalHeld held;
  tcsetattr(terminal_fd, TCSANOW, &found_mode);
}

// A break ends the run at once, with nothing written, while it waits for
// its turn (the screen is another run's) and while it is behind (writing
// "^C" would stop it on terminal output, its temporary file still there).
extern "C" bool break_ends_the_run() { return waiting_for_turn || !terminal_in_foreground(); }

bool standard_error_is_controlling_terminal() {
  const pid_t session = tcgetsid(STDERR_FILENO);
  return session >= 0 && session == getsid(0);
}

// Waits until no other process holds the terminal's lock, then holds it
// until the process ends. The lock is taken on standard error's own device:
// a lock of this process (not of the open file, which runs started by one
// make share), released when it exits. Where it cannot be taken (standard
// error not open for writing), the run goes on without it.
void wait_for_turn() {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(STDERR_FILENO, F_SETLK, &whole) == 0) return;
  if (errno != EAGAIN && errno != EACCES) return;
  waiting_for_turn = 1;
  // A break that came just before the wait ends it as one during it does.
  if (break_requested()) end_program(kExitBreak);
  while (fcntl(STDERR_FILENO, F_SETLKW, &whole) != 0 && errno == EINTR) {
  }
  waiting_for_turn = 0;
}

}  // namespace

std::optional<Terminal> Terminal::take() {
  if (!standard_error_is_controlling_terminal()) return std::nullopt;
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  terminal_fd = fd;
  set_break_ends_program_when(break_ends_the_run);
  wait_for_turn();
  {
    EndSignalsHeld held;
    wanted = kRunMode;
    set_end_action(EndAction::restore_terminal, [] {
      give_back_terminal();
      // Nothing of the files rests on it.
      return kExitSuccess;
    });
    set_stop_actions(give_back_terminal, take_up_terminal);
    take_up_terminal();
  }
  return Terminal(fd);
}

Terminal::Terminal(int fd) : fd_(fd) {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
  }
}

void Terminal::key_wait_begins() {
  EndSignalsHeld held;
  wanted = kKeyWaitMode;
  take_up_terminal();
}

void Terminal::key_wait_ends() {
  EndSignalsHeld held;
  wanted = kRunMode;
  take_up_terminal();
}

void Terminal::drop_typed_keys() {
  if (!in_foreground()) return;
  TerminalOutputSignalHeld held;
  tcflush(fd_, TCIFLUSH);
}

bool Terminal::in_foreground() const { return terminal_in_foreground(); }

}  // namespace vxpack::runtime
