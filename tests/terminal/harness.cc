/*
 * Forks a program onto the slave side of a pseudo-terminal and plays the terminal itself from the
 * master side. Output travels from master_ through pump() to feed(), which adds it to the
 * transcript and hands it to Screen, whose libvterm callbacks mark changed rows for the history.
 * The waits are loops around pump(), which also reaps the program; once ending_ is set, the pid is
 * neither signalled nor waited for again. drain_after_exit() then collects the output still in the
 * pipes and the terminal.
 */
#include "terminal/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace vxpack::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Written through the terminal once the program has ended: it comes out of
// the master behind everything the program wrote, so reading up to it reads
// all of the program's output. It never reaches the emulator.
constexpr std::string_view kEndMarker = "\x1b_vxpack-harness-end\x1b\\";

// Encodes one code point in one to four bytes, six bits in each byte after the first. U+20AC takes
// the three-byte branch: 0x20AC >> 12 is 2, giving E2, then 82 and AC.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Loops because a write may take only part of the bytes. The master is non-blocking, so a full
// input queue ends in the exception and not in a wait.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      throw std::runtime_error(std::string("terminal write failed: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Reads what `fd` has now; false at its end (or on an error).
bool read_available(int fd, std::string& into) {
  // At most one chunk is taken per call; callers poll again and come back for the rest.
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      into.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    // EAGAIN means that nothing is there yet but the stream is still open, so it counts as true. A
    // read of 0 or another error means the end.
    return got < 0 && errno == EAGAIN;
  }
}

// Reads what a stream's pipe holds; closes it at its end.
void take_from_pipe(int& pipe_end, short revents, std::string& into) {
  // A hang-up sets revents even with no data left, which is how the end of a pipe gets noticed.
  // The -1 stored afterwards makes later polls pass over it.
  if (pipe_end >= 0 && revents != 0 && !read_available(pipe_end, into)) {
    close(pipe_end);
    pipe_end = -1;
  }
}

// With start and length left at zero the lock covers the whole file. F_SETLK does not wait: if
// another process holds a conflicting lock, this returns false at once.
bool lock_terminal(int fd, short type) {
  struct flock whole {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  return fcntl(fd, F_SETLK, &whole) == 0;
}

TerminalMode mode_of(const termios& settings) {
  TerminalMode mode;
  mode.input_flags = settings.c_iflag;
  mode.output_flags = settings.c_oflag;
  mode.control_flags = settings.c_cflag;
  mode.local_flags = settings.c_lflag;
  std::copy(std::begin(settings.c_cc), std::begin(settings.c_cc) + NCCS,
            mode.control_characters.begin());
  return mode;
}

}  // namespace

const char* job_shell_binary() { return VXPACK_JOB_SHELL; }

const char* dash_binary() { return VXPACK_DASH; }

// Reads the numbers in the order write_mode() in job_shell prints them. A missing or short file
// puts the stream in a failed state, which the single check after the loops turns into nullopt.
std::optional<TerminalMode> mode_written_at_stop(const std::filesystem::path& file) {
  std::ifstream in(file);
  termios settings{};
  unsigned long flags[4];
  for (unsigned long& flag : flags) in >> flag;
  for (cc_t& character : settings.c_cc) {
    // Read as a number first: cc_t is a character type, so extracting into it directly would take
    // one character, not a decimal value.
    unsigned value = 0;
    in >> value;
    character = static_cast<cc_t>(value);
  }
  if (!in) return std::nullopt;
  settings.c_iflag = static_cast<tcflag_t>(flags[0]);
  settings.c_oflag = static_cast<tcflag_t>(flags[1]);
  settings.c_cflag = static_cast<tcflag_t>(flags[2]);
  settings.c_lflag = static_cast<tcflag_t>(flags[3]);
  return mode_of(settings);
}

int occurrences(const std::vector<std::string>& rows, std::string_view text) {
  int found = 0;
  for (const std::string& row : rows) {
    // Steps past each match by its full length, so "aaaa" holds "aa" twice, not three times. A
    // text that runs over from one row into the next is not found.
    for (auto at = row.find(text); at != std::string::npos; at = row.find(text, at + text.size())) {
      ++found;
    }
  }
  return found;
}

std::ostream& operator<<(std::ostream& out, const Ending& ending) {
  // Tested first because wait_for_exit() also sets signal to SIGKILL on a timeout, and the signal
  // text would hide the reason.
  if (ending.timed_out) return out << "killed after the timeout";
  if (ending.signal != 0) {
    return out << "ended by signal " << ending.signal << " (" << strsignal(ending.signal) << ")";
  }
  if (ending.exit_status >= 0) return out << "exit status " << ending.exit_status;
  return out << "still running";
}

std::ostream& operator<<(std::ostream& out, const TerminalMode& mode) {
  // std::dec at the end puts the stream back, so that numbers printed later do not come out in
  // hexadecimal.
  out << std::hex << "iflag=0x" << mode.input_flags << " oflag=0x" << mode.output_flags
      << " cflag=0x" << mode.control_flags << " lflag=0x" << mode.local_flags << std::dec;
  const std::pair<tcflag_t, const char*> local[] = {{ECHO, "ECHO"},       {ICANON, "ICANON"},
                                                    {ISIG, "ISIG"},       {IEXTEN, "IEXTEN"},
                                                    {ECHOCTL, "ECHOCTL"}, {ECHONL, "ECHONL"}};
  out << " (";
  // A flag that is off gets a minus sign, as stty shows it: echo on and canonical mode off begins
  // " ECHO -ICANON".
  for (const auto& [flag, name] : local) out << ((mode.local_flags & flag) ? " " : " -") << name;
  out << " ) VMIN=" << int{mode.control_characters[VMIN]}
      << " VTIME=" << int{mode.control_characters[VTIME]};
  return out;
}

std::ostream& operator<<(std::ostream& out, const CursorPosition& position) {
  return out << "column " << position.column << ", row " << position.row;
}

// The emulator: libvterm's screen, with a record of each row's changes.
class TerminalSession::Screen {
 public:
  Screen(int rows, int columns, int master)
      : rows_(rows), columns_(columns), master_(master), history_(rows), dirty_(rows, false) {
    terminal_ = vterm_new(rows, columns);
    if (terminal_ == nullptr) throw std::runtime_error("vterm_new failed");
    vterm_set_utf8(terminal_, 1);
    // Answers to the program's queries go back to it, as from a real terminal.
    vterm_output_set_callback(terminal_, &Screen::on_output, this);
    screen_ = vterm_obtain_screen(terminal_);
    // Static because libvterm keeps the pointer to this table and does not copy it.
    static const VTermScreenCallbacks callbacks{.damage = &Screen::on_damage};
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Done after the callbacks are set. Rows reported as damaged here are blank, and input()
    // leaves a blank text out of an empty history.
    vterm_screen_reset(screen_, 1);
  }
  // Frees the screen layer along with the terminal, so screen_ needs no release of its own.
  ~Screen() { vterm_free(terminal_); }

  // Byte by byte, so that every state a row passes through is recorded.
  void input(std::string_view bytes) {
    for (const char byte : bytes) {
      vterm_input_write(terminal_, &byte, 1);
      for (int row = 0; row < rows_; ++row) {
        if (!dirty_[row]) continue;
        dirty_[row] = false;
        std::string text = row_text(row);
        auto& changes = history_[row];
        // A row's history starts with its first text that is not blank; after that a blank counts
        // as a change too. Typing "ab" and erasing the line in one step gives "a", "ab", "".
        // Damage that leaves the text the same adds nothing.
        if (changes.empty() ? !text.empty() : changes.back() != text) {
          changes.push_back(std::move(text));
        }
      }
    }
  }

  std::string row_text(int row) const {
    std::string text;
    for (int column = 0; column < columns_; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
      if (cell.chars[0] == 0xFFFFFFFFu) continue;  // the right half of a wide character
      // A cell never written becomes a space, so that text further right keeps its column.
      if (cell.chars[0] == 0) {
        text += ' ';
        continue;
      }
      // A cell can hold a base character followed by combining marks; a zero ends the list when it
      // is not full.
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        append_utf8(text, cell.chars[i]);
      }
    }
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  // libvterm counts from 0, the tests from 1.
  CursorPosition cursor() const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
    return {position.col + 1, position.row + 1};
  }

  // Takes a 0-based row. at() throws for a row outside the screen, also for -1, which turns into a
  // huge index.
  const std::vector<std::string>& history(int row) const { return history_.at(row); }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  // end_row is exclusive: a rectangle from 2 to 4 marks rows 2 and 3. The text is not read here
  // but in input(), once libvterm has finished with the byte.
  static int on_damage(VTermRect rect, void* user) {
    auto* self = static_cast<Screen*>(user);
    for (int row = std::max(rect.start_row, 0); row < std::min(rect.end_row, self->rows_); ++row) {
      self->dirty_[row] = true;
    }
    return 1;
  }
  // Called from within vterm_input_write(). The result is ignored: on the non-blocking master a
  // full queue loses the answer instead of stalling the test.
  static void on_output(const char* bytes, size_t length, void* user) {
    auto* self = static_cast<Screen*>(user);
    (void)!::write(self->master_, bytes, length);
  }

  int rows_;
  int columns_;
  // Borrowed from the session, which opens and closes it.
  int master_;
  VTerm* terminal_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::vector<std::vector<std::string>> history_;
  // Rows damaged by the byte being processed; input() clears each mark as it compares the row.
  std::vector<bool> dirty_;
};

// Everything the program could notice at its start (size, mode, suspended output, lock) is set up
// before the fork, so there is no race with its first steps.
TerminalSession::TerminalSession(const TerminalOptions& options) {
  // Left at zero by zero when the size is not to be reported, which is how a terminal says that it
  // does not know its size.
  struct winsize size {};
  if (options.reports_size) {
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
  }
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty failed: ") + std::strerror(errno));
  }
  // Neither descriptor may survive the exec. A copy of the master in the child would keep the
  // terminal alive after hang_up() closes ours.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  screen_ = std::make_unique<Screen>(options.rows, options.columns, master_);
  // Taken before the fork, so it cannot already hold a change made by the program.
  mode_before_ = mode();
  if (options.output_suspended) tcflow(slave_, TCOOFF);
  // A lock of this test process on the terminal's device, as a run takes
  // it through its standard error.
  if (options.terminal_locked && !lock_terminal(slave_, F_WRLCK)) {
    throw std::runtime_error(std::string("cannot lock the terminal: ") + std::strerror(errno));
  }

  // The far end of each stream that goes to a pipe, for the child.
  const auto pipe_for = [](TerminalOptions::Output output, int& our_end) {
    if (output != TerminalOptions::Output::pipe) return -1;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    our_end = ends[0];
    // Only our reading end becomes non-blocking; the program's writing end behaves like an
    // ordinary pipe.
    fcntl(our_end, F_SETFL, fcntl(our_end, F_GETFL) | O_NONBLOCK);
    return ends[1];
  };
  const int output_end = pipe_for(options.standard_output, output_pipe_);
  const int error_end = pipe_for(options.standard_error, error_pipe_);

  std::vector<std::string> words{options.program};
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  // Ours, TERM as chosen, the extras on top.
  std::vector<std::string> extra;
  if (options.term) extra.push_back("TERM=" + *options.term);
  extra.insert(extra.end(), options.environment.begin(), options.environment.end());
  std::vector<std::string> environment = child_environment(
      extra, options.term ? std::vector<std::string>{} : std::vector<std::string>{"TERM"});
  // The pointer arrays are built before the fork, so the child only has to pass them on to execve.
  std::vector<char*> argv = exec_pointers(words);
  std::vector<char*> envp = exec_pointers(environment);
  const std::string directory = options.directory.string();

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A new session whose controlling terminal is the pseudo-terminal.
    setsid();
    // Needs the setsid() before it: only a session leader without a controlling terminal can
    // acquire one. A failed setup step ends the child with 126, a failed exec with 127, and the
    // test sees either as an exit status.
    if (ioctl(slave_, TIOCSCTTY, 0) != 0) _exit(126);
    // The copies made by dup2 do not carry the close-on-exec flag, so these three stay open in the
    // program while the originals close.
    dup2(slave_, STDIN_FILENO);
    dup2(output_end >= 0 ? output_end : slave_, STDOUT_FILENO);
    dup2(error_end >= 0 ? error_end : slave_, STDERR_FILENO);
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (!limit_and_become(options.file_size_limit, options.user, options.group)) _exit(126);
    start_with_default_signals();
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Our copies of the writing ends must go, or the pipes would never report their end and
  // drain_after_exit() would wait out its deadline.
  for (const int end : {output_end, error_end}) {
    if (end >= 0) close(end);
  }
}

TerminalSession::~TerminalSession() {
  // The program and all it started in the terminal's session: a shell's
  // jobs have groups of their own.
  end_session(pid_);
  // Reaps the program only if pump() or wait_for_exit() has not done so. The wait blocks, so it
  // has to follow end_session().
  if (!ending_ && pid_ > 0) {
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (const int pipe_end : {output_pipe_, error_pipe_}) {
    if (pipe_end >= 0) close(pipe_end);
  }
  close(slave_);
  if (master_ >= 0) close(master_);
}

std::string TerminalSession::row(int row) const {
  if (row < 1 || row > screen_->rows()) throw std::out_of_range("no such row");
  return screen_->row_text(row - 1);
}

std::vector<std::string> TerminalSession::rows() const {
  std::vector<std::string> all;
  for (int r = 1; r <= screen_->rows(); ++r) all.push_back(row(r));
  return all;
}

CursorPosition TerminalSession::cursor() const { return screen_->cursor(); }

const std::vector<std::string>& TerminalSession::row_history(int row) const {
  return screen_->history(row - 1);
}

std::string TerminalSession::describe_screen() const {
  std::ostringstream out;
  out << "screen " << screen_->columns() << "x" << screen_->rows() << ", cursor at " << cursor()
      << ":\n";
  for (int r = 1; r <= screen_->rows(); ++r) out << std::setw(3) << r << "|" << row(r) << "\n";
  return out.str();
}

::testing::AssertionResult TerminalSession::shows(
    const std::vector<std::string>& expected_rows) const {
  std::ostringstream mismatches;
  // The loop below compares only rows the screen has, so surplus expected rows need a failure of
  // their own.
  if (expected_rows.size() > static_cast<std::size_t>(screen_->rows())) {
    mismatches << "more rows expected than the screen has\n";
  }
  for (int r = 1; r <= screen_->rows(); ++r) {
    const std::string expected =
        r <= static_cast<int>(expected_rows.size()) ? expected_rows[r - 1] : "";
    const std::string shown = row(r);
    if (shown != expected) {
      mismatches << "row " << r << ": expected \"" << expected << "\", shows \"" << shown << "\"\n";
    }
  }
  if (mismatches.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatches.str() << describe_screen();
}

void TerminalSession::type(std::string_view bytes) {
  write_all(master_, bytes);
  // The terminal takes typed bytes in later, on a kernel worker. Polling
  // the terminal side waits for that work without reading anything, so a
  // Ctrl-C has raised its signal (and flushed what it flushes) on return.
  pollfd watch{slave_, POLLIN, 0};
  while (poll(&watch, 1, 0) < 0 && errno == EINTR) {
  }
}

void TerminalSession::send_signal(int signal_number) {
  // Once the program is reaped, its pid may be given to another process. Until then the number
  // stays reserved, even if the program has already ended.
  if (!ending_) kill(pid_, signal_number);
}

void TerminalSession::send_signal_to_foreground_group(int signal_number) {
  // Asked of the terminal's other side: the program's side answers only the
  // processes it is the controlling terminal of.
  pid_t group = -1;
  if (master_ >= 0 && ioctl(master_, TIOCGPGRP, &group) == 0 && group > 0) {
    // A negative pid addresses the whole process group.
    kill(-group, signal_number);
  }
}

void TerminalSession::suspend_output() { tcflow(slave_, TCOOFF); }

void TerminalSession::resume_output() { tcflow(slave_, TCOON); }

void TerminalSession::release_terminal_lock() { lock_terminal(slave_, F_UNLCK); }

bool TerminalSession::program_waits_for_terminal_lock() const {
  // A process that waits for a lock stands in /proc/locks behind "->".
  std::ifstream locks("/proc/locks");
  std::ostringstream waiter_text;
  // The spaces on both sides keep pid 12 from matching inside 123.
  waiter_text << ' ' << pid_ << ' ';
  const std::string waiter = waiter_text.str();
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(waiter) != std::string::npos) return true;
  }
  return false;
}

void TerminalSession::hang_up() {
  if (master_ < 0) return;
  // Takes in what the program has written so far; closing the master would discard it. The -1 set
  // afterwards lets later pumps go on watching the pipes and the program's end.
  pump(0);
  close(master_);
  master_ = -1;
}

void TerminalSession::feed(std::string_view bytes) {
  transcript_.append(bytes);
  screen_->input(bytes);
}

void TerminalSession::note_exit(int status) {
  Ending ending;
  // Exactly one of the two tests holds for an ended program. Exit code 3 gives exit_status 3 and
  // signal 0; death by SIGKILL gives signal 9 and leaves exit_status at -1.
  if (WIFEXITED(status)) ending.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
  ending_ = ending;
}

void TerminalSession::pump(int timeout_ms) {
  // Only the first poll waits; later rounds use 0 and just empty what is there. An interrupted
  // poll also moves on to 0, so a call can return early, and callers that need more time loop.
  for (int wait = timeout_ms;; wait = 0) {
    // A negative descriptor is passed over by poll.
    pollfd watch[3] = {{master_, POLLIN, 0}, {output_pipe_, POLLIN, 0}, {error_pipe_, POLLIN, 0}};
    const int ready = poll(watch, 3, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (master_ >= 0 && watch[0].revents != 0) {
      std::string bytes;
      read_available(master_, bytes);
      feed(bytes);
    }
    take_from_pipe(output_pipe_, watch[1].revents, standard_output_);
    take_from_pipe(error_pipe_, watch[2].revents, standard_error_);
  }
  if (!ending_) {
    int status;
    // WNOHANG keeps this from blocking while the program runs. The output it wrote between the
    // last poll and its end is left to drain_after_exit().
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      note_exit(status);
      drain_after_exit();
    }
  }
}

void TerminalSession::drain_after_exit() {
  // One deadline for both the pipes and the terminal. It matters when a process the program
  // started still holds a pipe open, since that pipe then does not end.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while ((output_pipe_ >= 0 || error_pipe_ >= 0) && Clock::now() < deadline) {
    pollfd watch[2] = {{output_pipe_, POLLIN, 0}, {error_pipe_, POLLIN, 0}};
    if (poll(watch, 2, 100) > 0) {
      take_from_pipe(output_pipe_, watch[0].revents, standard_output_);
      take_from_pipe(error_pipe_, watch[1].revents, standard_error_);
    }
  }
  if (master_ < 0) return;

  // The marker goes in through a descriptor of our own, so that it cannot
  // block: with output suspended it is refused, and a quiet spell is taken
  // as the end instead.
  const int writer = ::open(ptsname(master_), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const bool marked = writer >= 0 && ::write(writer, kEndMarker.data(), kEndMarker.size()) ==
                                         static_cast<ssize_t>(kEndMarker.size());
  if (writer >= 0) close(writer);
  std::string tail;
  for (;;) {
    // Searches all that was collected, because the marker may arrive split between two reads. Only
    // the part before it is fed on.
    const auto found = tail.find(kEndMarker);
    if (found != std::string::npos) {
      feed(std::string_view(tail).substr(0, found));
      return;
    }
    if (Clock::now() >= deadline) break;
    pollfd watch{master_, POLLIN, 0};
    // With the marker on its way, a quiet 100 ms means only another round until the deadline.
    // Without it, 300 ms of silence ends the reading.
    const int ready = poll(&watch, 1, marked ? 100 : 300);
    if (ready > 0) {
      read_available(master_, tail);
    } else if (ready == 0 && !marked) {
      break;
    }
  }
  // No marker was seen, but what was read is still the program's output and belongs on the screen.
  feed(tail);
}

bool TerminalSession::running() {
  // Pumps first, so that an end since the last call is noticed.
  pump(0);
  return !ending_;
}

bool TerminalSession::program_sleeps() const {
  if (ending_) return false;
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state follows the command name, which is in parentheses.
  const auto name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'S';
}

TerminalMode TerminalSession::mode() const {
  termios settings{};
  if (tcgetattr(slave_, &settings) != 0) throw std::runtime_error("tcgetattr failed");
  return mode_of(settings);
}

std::string TerminalSession::unread_input() {
  // While the program runs, it would compete for the same input and see the changed mode.
  if (!ending_) throw std::logic_error("unread_input() while the program runs");
  termios kept{};
  tcgetattr(slave_, &kept);
  // Non-canonical for a moment, so that a line not yet ended can be read.
  termios reading = kept;
  reading.c_lflag &= ~(ICANON | ECHO);
  // With VMIN and VTIME both 0 a read returns 0 at once when the queue is empty, which ends the
  // loop below.
  reading.c_cc[VMIN] = 0;
  reading.c_cc[VTIME] = 0;
  // TCSANOW matters here: TCSAFLUSH would throw away the very input that is to be read.
  tcsetattr(slave_, TCSANOW, &reading);
  std::string unread;
  char chunk[256];
  for (;;) {
    const ssize_t got = ::read(slave_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    unread.append(chunk, static_cast<std::size_t>(got));
  }
  // Puts back the mode the program left, so that a later mode() still reports it.
  tcsetattr(slave_, TCSANOW, &kept);
  return unread;
}

::testing::AssertionResult TerminalSession::wait_for(const std::function<bool()>& condition,
                                                     std::string_view what,
                                                     std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The order of the checks matters. Pumping first shows the condition the latest output, and
    // testing it before ending_ lets output written just before the exit still succeed. Even a
    // timeout of 0 gets one full check.
    pump(0);
    if (condition()) return ::testing::AssertionSuccess();
    if (ending_) {
      return ::testing::AssertionFailure()
             << "the program ended (" << *ending_ << ") before " << what << "\n"
             << describe_screen();
    }
    if (Clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << "timed out after " << timeout.count() << " ms waiting for " << what << "\n"
             << describe_screen();
    }
    // Returns after about 10 ms even without output, since a condition such as program_sleeps()
    // can change without any.
    pump(10);
  }
}

::testing::AssertionResult TerminalSession::wait_for_row(int row_number, std::string_view text,
                                                         std::chrono::milliseconds timeout) {
  std::ostringstream what;
  what << "row " << row_number << " to read \"" << text << "\"";
  return wait_for([&] { return row(row_number) == text; }, what.str(), timeout);
}

::testing::AssertionResult TerminalSession::wait_for_key_wait(std::chrono::milliseconds timeout) {
  ::testing::AssertionResult waiting =
      wait_for([&] { return (mode().local_flags & ICANON) == 0 && program_sleeps(); },
               "the program to wait for a key (non-canonical mode, asleep)", timeout);
  // What it wrote before it went to sleep reaches this side of the
  // terminal through the kernel's queue a moment later, the later the
  // busier the machine: taken in until nothing more comes for a while.
  if (waiting) {
    std::size_t seen;
    do {
      seen = transcript_.size();
      // Each round that brings terminal output starts another wait of up to 50 ms; the first round
      // that brings none ends the loop.
      pump(50);
    } while (transcript_.size() != seen);
  }
  return waiting;
}

Ending TerminalSession::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!ending_ && Clock::now() < deadline) pump(10);
  // The timeout path kills the session, reaps the program and records SIGKILL with timed_out,
  // without looking at the status. Draining afterwards keeps its last output for the failure
  // message.
  if (!ending_) {
    end_session(pid_);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    Ending ending;
    ending.signal = SIGKILL;
    ending.timed_out = true;
    ending_ = ending;
    drain_after_exit();
  }
  // The ending is kept, so another call returns the same result at once.
  return *ending_;
}

}  // namespace vxpack::testing
