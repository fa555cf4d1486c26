// The console on a POSIX system. On a terminal it writes to /dev/tty with
// standard cursor-control sequences; on a terminal that cannot address the
// cursor (TERM=dumb), or with no terminal at all (standard error), it writes
// plain lines.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "runtime/console.h"
#include "runtime/process.h"

namespace vxpack::runtime {

namespace {

void write_fully(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the console never fails: give up quietly
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The terminal's mode as we found it, for the end action to put back. Only
// the signal-safe end action reads these after they are set.
int saved_terminal_fd = -1;
struct termios saved_terminal_mode;

extern "C" void restore_terminal_mode() {
  // Put into the background meanwhile (Ctrl-Z, bg), the program would be
  // stopped by SIGTTOU here instead of ending; held back, it is not sent.
  sigset_t terminal_output, saved_mask;
  sigemptyset(&terminal_output);
  sigaddset(&terminal_output, SIGTTOU);
  sigprocmask(SIG_BLOCK, &terminal_output, &saved_mask);
  tcsetattr(saved_terminal_fd, TCSANOW, &saved_terminal_mode);
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
}

// Owns the terminal's modes: while the program runs the terminal does not
// echo (so neither typed keys nor the terminal's own "^C" mix with our
// text); at the key wait it is raw; however the program ends, the mode it
// had is restored.
class TerminalMode {
 public:
  explicit TerminalMode(int fd) : fd_(fd) {
    // A background job must not touch the foreground's terminal mode.
    if (tcgetpgrp(fd) != getpgrp()) return;
    struct termios found;
    if (tcgetattr(fd, &found) != 0) return;
    {
      EndSignalsHeld held;
      saved_terminal_fd = fd;
      saved_terminal_mode = found;
      set_end_action(EndAction::restore_terminal, restore_terminal_mode);
    }
    run_mode_ = found;
    run_mode_.c_lflag &= ~(ECHO | ECHOCTL | ECHONL);
    // A typed Ctrl-C must not make the terminal throw away text already
    // written: the break shows after it. Waiting keys are dropped by the
    // break itself.
    run_mode_.c_lflag |= NOFLSH;
    raw_mode_ = run_mode_;
    raw_mode_.c_lflag &= ~(ICANON | ISIG | IEXTEN);
    raw_mode_.c_iflag &= ~(IXON | ICRNL | INLCR);
    raw_mode_.c_cc[VMIN] = 1;
    raw_mode_.c_cc[VTIME] = 0;
    owned_ = true;
    tcsetattr(fd_, TCSANOW, &run_mode_);
  }

  void enter_raw() {
    if (owned_) tcsetattr(fd_, TCSANOW, &raw_mode_);
  }
  void leave_raw() {
    if (owned_) tcsetattr(fd_, TCSANOW, &run_mode_);
  }

 private:
  int fd_;
  bool owned_ = false;
  struct termios run_mode_ {};
  struct termios raw_mode_ {};
};

// Waits until `fd` has a byte to read or `timeout_ms` passes (-1: no
// limit), returning early on a break request. SIGINT is held back except
// inside the wait, so a request cannot slip in between the look and the
// wait.
bool wait_readable(int fd, int timeout_ms) {
  sigset_t interrupt, open_mask;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_BLOCK, &interrupt, &open_mask);
  bool readable = false;
  for (;;) {
    if (break_requested()) break;
    struct pollfd watch {fd, POLLIN, 0};
    struct timespec limit {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    const int ready = ppoll(&watch, 1, timeout_ms < 0 ? nullptr : &limit, &open_mask);
    if (ready < 0 && errno == EINTR) continue;
    // Readable, or a hang-up or error that a read will report at once.
    readable = ready > 0;
    break;
  }
  sigprocmask(SIG_SETMASK, &open_mask, nullptr);
  return readable;
}

bool read_byte(int fd, unsigned char& byte) {
  for (;;) {
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    return got == 1;
  }
}

// Reads one key press: one byte, or a whole escape sequence for a function
// or cursor key. The bytes of a sequence follow its ESC at once; a lone ESC
// is the Escape key.
void read_one_key(int fd) {
  constexpr int kSequenceGapMs = 50;
  constexpr unsigned char kEscape = 0x1B;
  if (!wait_readable(fd, -1)) return;
  unsigned char byte;
  if (!read_byte(fd, byte) || byte != kEscape) return;
  if (!wait_readable(fd, kSequenceGapMs) || !read_byte(fd, byte)) return;
  if (byte == 'O') {  // SS3: one final byte
    if (wait_readable(fd, kSequenceGapMs)) read_byte(fd, byte);
  } else if (byte == '[') {  // CSI: parameters, then a final byte
    bool first = true;
    while (wait_readable(fd, kSequenceGapMs) && read_byte(fd, byte)) {
      // The Linux console's F1 to F5 are ESC [ [ and one letter.
      if (byte >= 0x40 && byte <= 0x7E && !(first && byte == '[')) break;
      first = false;
    }
  }
}

class TerminalConsole final : public Console {
 public:
  explicit TerminalConsole(int fd) : fd_(fd), mode_(fd) {
    struct winsize size {};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      columns_ = size.ws_col;
      rows_ = size.ws_row;
    }
  }

  void clear() override { write_fully(fd_, "\x1b[H\x1b[2J"); }

  void go_to(int column, int row) override {
    if (column < 1 || column > columns_ || row < 1 || row > rows_) return;
    char sequence[32];
    const int length = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
    write_fully(fd_, {sequence, static_cast<std::size_t>(length)});
  }

 protected:
  void put(std::string_view text) override { write_fully(fd_, text); }
  void put_line_end() override { write_fully(fd_, "\r\n"); }
  void wait_for_key() override {
    mode_.enter_raw();
    read_one_key(fd_);
    mode_.leave_raw();
  }
  void drop_pending_keys() override { tcflush(fd_, TCIFLUSH); }

 private:
  int fd_;
  TerminalMode mode_;
  int columns_ = 80;
  int rows_ = 25;
};

// Plain lines on standard error, or on a terminal that cannot move its
// cursor.
class LineConsole final : public PlainLineConsole {
 public:
  // `key_fd` is the terminal to read keys from, or -1 for none: then the
  // key wait does not wait.
  LineConsole(int out_fd, int key_fd) : PlainLineConsole("\n"), out_fd_(out_fd), key_fd_(key_fd) {
    if (key_fd_ >= 0) mode_.emplace(key_fd_);
  }

 protected:
  void write_out(std::string_view text) override { write_fully(out_fd_, text); }
  void wait_for_key() override {
    if (!mode_) return;
    mode_->enter_raw();
    read_one_key(key_fd_);
    mode_->leave_raw();
  }
  void drop_pending_keys() override {
    if (key_fd_ >= 0) tcflush(key_fd_, TCIFLUSH);
  }

 private:
  int out_fd_;
  int key_fd_;
  std::optional<TerminalMode> mode_;
};

bool can_address_cursor() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

Console& open_console() {
  static std::optional<TerminalConsole> terminal;
  static std::optional<LineConsole> lines;
  if (terminal) return *terminal;
  if (lines) return *lines;

  reopen_closed_standard_streams();

  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return lines.emplace(STDERR_FILENO, -1);
  if (!can_address_cursor()) return lines.emplace(tty, tty);
  return terminal.emplace(tty);
}

}  // namespace vxpack::runtime
