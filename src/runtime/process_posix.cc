#include "runtime/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "runtime/process_posix.h"

namespace vxpack::runtime {

namespace {

static_assert(sizeof(sigset_t) <= 128);

// Touched by the signal handlers, so of these types only.
volatile sig_atomic_t break_request = 0;
volatile sig_atomic_t breaks_ignored = 0;
std::array<void (*volatile)(), static_cast<int>(EndAction::count)> end_actions{};
void (*volatile before_stop_action)() = nullptr;
void (*volatile after_continue_action)() = nullptr;
bool (*volatile break_ends_program_now)() = nullptr;

// The signals that end a process by default and come from outside it: a
// user, a shell, a timer, a resource limit. The faults of the program's own
// code (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) keep their
// defaults, and the sanitizers' reports with them. SIGPIPE and SIGXFSZ are
// ignored instead (start_process). The real-time signals are added where
// they are used, as their numbers are known only at run time.
constexpr int kEndSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGABRT,   SIGUSR1, SIGUSR2,
    SIGALRM,   SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

template <typename Visit>
void for_each_end_signal(Visit visit) {
  for (const int signal_number : kEndSignals) visit(signal_number);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    visit(signal_number);
  }
#endif
}

// Every signal whose handler runs the process's actions: the end signals,
// and the terminal's stop and continue.
sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for_each_end_signal([&](int signal_number) { sigaddset(&set, signal_number); });
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  return set;
}

void run_end_actions() {
  for (auto& slot : end_actions) {
    void (*action)() = slot;
    slot = nullptr;
    if (action != nullptr) action();
  }
}

[[noreturn]] void end_now(int status) {
  const sigset_t held = handled_signals();
  sigprocmask(SIG_BLOCK, &held, nullptr);
  run_end_actions();
  _exit(status);
}

extern "C" void note_break_request(int) {
  if (breaks_ignored) return;
  break_request = 1;
  if (bool (*ends_now)() = break_ends_program_now; ends_now != nullptr && ends_now()) {
    end_now(kExitBreak);
  }
}

// Inside that signal's handler: lets its default action happen now.
void take_default_action(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal_number);
}

extern "C" void end_by_signal(int signal_number) {
  run_end_actions();
  // Die by the same signal, so the parent sees what ended us.
  take_default_action(signal_number);
  _exit(128 + signal_number);
}

struct sigaction action_of(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // No handler runs while another one does.
  action.sa_mask = handled_signals();
  action.sa_flags = SA_RESTART;
  return action;
}

void install(int signal_number, void (*handler)(int)) {
  const struct sigaction action = action_of(handler);
  sigaction(signal_number, &action, nullptr);
}

extern "C" void take_up_after_continue(int) {
  if (void (*action)() = after_continue_action; action != nullptr) action();
}

extern "C" void stop_for_terminal(int) {
  if (void (*action)() = before_stop_action; action != nullptr) action();
  // Stop as the default action does. In a process group that no shell
  // could continue (an orphaned one) the system drops the stop instead.
  take_default_action(SIGTSTP);
  // Continued: held again until the handler returns, as on its entry.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  install(SIGTSTP, stop_for_terminal);
  take_up_after_continue(SIGCONT);
}

// Installs `handler` unless whoever started the process chose to ignore the
// signal (nohup, a shell's background job): that choice stands. One call
// for each signal, a second only for an ignored one.
void install_unless_ignored(int signal_number, void (*handler)(int)) {
  const struct sigaction action = action_of(handler);
  struct sigaction found {};
  if (sigaction(signal_number, &action, &found) == 0 && found.sa_handler == SIG_IGN) {
    sigaction(signal_number, &found, nullptr);
  }
}

void install_signal_handlers(Interrupt interrupt) {
  // Held while the handlers go in: an ignored signal that comes meanwhile
  // stays pending until it is ignored again, which drops it.
  EndSignalsHeld held;
  for_each_end_signal([](int signal_number) {
    if (signal_number != SIGINT) install_unless_ignored(signal_number, end_by_signal);
  });
  install_unless_ignored(SIGINT,
                         interrupt == Interrupt::ends_program ? end_by_signal : note_break_request);
  install_unless_ignored(SIGTSTP, stop_for_terminal);
  install_unless_ignored(SIGCONT, take_up_after_continue);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

// A standard stream that was closed at start would be reused by the next
// file opened. The lowest free descriptor is the one open() takes: the
// closed stream's.
void open_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) ::open("/dev/null", O_RDWR);
  }
}

}  // namespace

void start_process(Interrupt interrupt) {
  open_closed_standard_streams();
  install_signal_handlers(interrupt);
}

bool break_requested() { return break_request != 0 && !breaks_ignored; }

void ignore_break_requests() { breaks_ignored = 1; }

void set_end_action(EndAction slot, void (*action)()) {
  end_actions[static_cast<int>(slot)] = action;
}

void set_stop_actions(void (*before_stop)(), void (*after_continue)()) {
  before_stop_action = before_stop;
  after_continue_action = after_continue;
}

void set_break_ends_program_when(bool (*break_ends_program)()) {
  break_ends_program_now = break_ends_program;
}

EndSignalsHeld::EndSignalsHeld() {
  const sigset_t held = handled_signals();
  sigset_t saved;
  sigprocmask(SIG_BLOCK, &held, &saved);
  std::memcpy(saved_mask_, &saved, sizeof saved);
}

EndSignalsHeld::~EndSignalsHeld() {
  sigset_t saved;
  std::memcpy(&saved, saved_mask_, sizeof saved);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

void hold_end_signals_until_exit() {
  // The end signals only: the terminal's stop and continue still work.
  sigset_t held;
  sigemptyset(&held);
  for_each_end_signal([&](int signal_number) { sigaddset(&held, signal_number); });
  sigprocmask(SIG_BLOCK, &held, nullptr);
}

[[noreturn]] void end_program(int status) { end_now(status); }

void write_standard_output(std::string_view text) {
  write_standard_stream(StandardStream::output, text);
}

bool write_standard_stream(StandardStream stream, std::string_view text) {
  const int fd = stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A stream left non-blocking by whoever shares it, full for now: wait
      // until it takes more rather than lose the text.
      pollfd watch{fd, POLLOUT, 0};
      if (poll(&watch, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

ClosedStandardStreams closed_standard_streams() {
  const auto closed = [](int fd) { return fcntl(fd, F_GETFD) < 0 && errno == EBADF; };
  return {closed(STDIN_FILENO), closed(STDOUT_FILENO)};
}

void end_if_standard_output_reader_gone() {
  // SIGPIPE is ignored, so the write failed with EPIPE; a pipe or socket
  // without its reader shows so to poll, and nothing else does.
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) != 0 ||
      !(S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) {
    return;
  }
  pollfd watch{STDOUT_FILENO, POLLOUT, 0};
  if (poll(&watch, 1, 0) != 1 || (watch.revents & (POLLERR | POLLHUP)) == 0) return;
  const sigset_t held = handled_signals();
  sigprocmask(SIG_BLOCK, &held, nullptr);
  end_by_signal(SIGPIPE);
}

}  // namespace vxpack::runtime
