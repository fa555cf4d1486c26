// The console on a POSIX system. When standard error is the controlling
// terminal, the console is that terminal: standard cursor-control sequences
// (or plain lines on a terminal that cannot address the cursor, TERM=dumb)
// and a key wait that reads its keyboard. Otherwise the console text goes
// where standard error goes, as plain lines, and the key wait does not
// wait: a terminal that is not standard error is never touched.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "runtime/console/console.h"
#include "runtime/console/terminal_posix.h"
#include "runtime/process/process.h"

namespace vxpack::runtime {

namespace {

void write_fully(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    // The console never fails: give up quietly (a terminal that hung up).
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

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
    pollfd watch{fd, POLLIN, 0};
    timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    const int ready = ppoll(&watch, 1, timeout_ms < 0 ? nullptr : &limit, &open_mask);
    // A stop and a continue come here too: the wait goes on.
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

constexpr bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// How many bytes follow `lead` in its UTF-8 sequence: none for ASCII or a
// byte that starts no sequence.
constexpr int continuation_count(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return 0;
}

// The bytes of one key press follow its first byte at once; a key typed
// after it comes later than this.
constexpr int kSequenceGapMs = 50;

// Takes the rest of a character that began with `lead`. A terminal sends a
// character's bytes together; one that sends a single byte for it (Latin-1)
// sends nothing after it within the gap.
void read_rest_of_character(int fd, unsigned char lead) {
  unsigned char byte;
  for (int left = continuation_count(lead); left > 0; --left) {
    if (!wait_readable(fd, kSequenceGapMs) || !read_byte(fd, byte)) return;
    // Not a continuation: a malformed sequence, taken as far as it went.
    if (!is_continuation_byte(byte)) return;
  }
}

// Reads one key press: a character (one byte, or the whole of a UTF-8
// sequence), or a whole escape sequence for a function or cursor key. A
// lone ESC is the Escape key; ESC and a character is that character with
// Alt.
void read_one_key(int fd) {
  constexpr unsigned char kEscape = 0x1B;
  if (!wait_readable(fd, -1)) return;
  unsigned char byte;
  if (!read_byte(fd, byte)) return;
  if (byte != kEscape) {
    read_rest_of_character(fd, byte);
    return;
  }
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
  } else {
    read_rest_of_character(fd, byte);
  }
}

void wait_for_key_on(Terminal& terminal) {
  terminal.key_wait_begins();
  read_one_key(terminal.fd());
  terminal.key_wait_ends();
}

// Text for the terminal, gathered so that one console operation is one
// write.
class ScreenText {
 public:
  explicit ScreenText(int fd) : fd_(fd) {}
  ~ScreenText() { flush(); }
  void add(std::string_view text) {
    for (const char byte : text) add(byte);
  }
  void add(char byte) {
    if (length_ == text_.size()) flush();
    text_[length_++] = byte;
  }

 private:
  void flush() {
    write_fully(fd_, {text_.data(), length_});
    length_ = 0;
  }
  int fd_;
  std::array<char, 512> text_{};
  std::size_t length_ = 0;
};

class TerminalConsole final : public Console {
 public:
  explicit TerminalConsole(const Terminal& terminal) : terminal_(terminal) {
    // The whole screen is the window, whatever an earlier program left: no
    // left and right margins, the scrolling region every row, origin mode
    // off, text wrapping at the last column, and written text replacing
    // what stands (no insert mode).
    write_fully(terminal_.fd(), "\x1b[?69l\x1b[r\x1b[?6l\x1b[?7h\x1b[4l");
  }

  void clear() override {
    write_fully(terminal_.fd(), "\x1b[H\x1b[2J");
    column_ = 1;
  }

  void go_to(int column, int row) override {
    if (column < 1 || column > terminal_.columns() || row < 1 || row > terminal_.rows()) return;
    char sequence[32];
    const int length = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
    write_fully(terminal_.fd(), {sequence, static_cast<std::size_t>(length)});
    column_ = column;
  }

  void end_open_line() override {
    if (column_ != 1) put_line_end();
  }

 protected:
  // A terminal holds the cursor in the last column until the next
  // character comes (and one without wrapping keeps it there): the move to
  // the next row, and the scroll at the last, is made here as soon as the
  // last column is written.
  void put(std::string_view text) override {
    ScreenText out(terminal_.fd());
    for (const char byte : text) {
      if (!is_continuation_byte(static_cast<unsigned char>(byte))) {
        move_on_at_the_edge(out);
        ++column_;
      }
      out.add(byte);
    }
    move_on_at_the_edge(out);
  }
  void put_line_end() override {
    write_fully(terminal_.fd(), "\r\n");
    column_ = 1;
  }
  void wait_for_key() override { wait_for_key_on(terminal_); }
  void drop_pending_keys() override { terminal_.drop_typed_keys(); }
  bool may_show_break_request() override { return terminal_.in_foreground(); }

 private:
  void move_on_at_the_edge(ScreenText& out) {
    if (column_ <= terminal_.columns()) return;
    out.add("\r\n");
    column_ = 1;
  }

  Terminal terminal_;
  // Where the next character goes.
  int column_ = 1;
};

// Plain lines: on a terminal that cannot move its cursor (which still waits
// for a key), or where standard error goes, with no key wait.
class LineConsole final : public PlainLineConsole {
 public:
  explicit LineConsole(const std::optional<Terminal>& terminal)
      : PlainLineConsole("\n"), terminal_(terminal) {}

 protected:
  void write_out(std::string_view text) override {
    if (terminal_) {
      write_fully(terminal_->fd(), text);
    } else {
      write_standard_stream(StandardStream::error, text);
    }
  }
  void wait_for_key() override {
    if (terminal_) wait_for_key_on(*terminal_);
  }
  void drop_pending_keys() override {
    if (terminal_) terminal_->drop_typed_keys();
  }
  bool may_show_break_request() override { return !terminal_ || terminal_->in_foreground(); }

 private:
  std::optional<Terminal> terminal_;
};

bool can_address_cursor() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

Console& open_console() {
  static std::optional<TerminalConsole> screen;
  static std::optional<LineConsole> lines;
  if (screen) return *screen;
  if (lines) return *lines;

  const std::optional<Terminal> terminal = Terminal::take();
  if (terminal && can_address_cursor()) return screen.emplace(*terminal);
  return lines.emplace(terminal);
}

}  // namespace vxpack::runtime
