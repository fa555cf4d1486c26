#include "runtime/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace vxpack::runtime {

namespace {

static_assert(sizeof(sigset_t) <= 128);

// Touched by the signal handlers, so of these types only.
volatile sig_atomic_t break_request = 0;
volatile sig_atomic_t breaks_ignored = 0;
std::array<void (*volatile)(), static_cast<int>(EndAction::count)> end_actions{};

void run_end_actions() {
  for (auto& slot : end_actions) {
    void (*action)() = slot;
    slot = nullptr;
    if (action != nullptr) action();
  }
}

extern "C" void note_break_request(int) {
  if (!breaks_ignored) break_request = 1;
}

extern "C" void end_by_signal(int signal_number) {
  run_end_actions();
  // Die by the same signal, so the parent sees what ended us.
  ::signal(signal_number, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal_number);
  _exit(128 + signal_number);
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // An end signal must not run while another end signal's actions run.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  sigaddset(&action.sa_mask, SIGQUIT);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

sigset_t end_signals() {
  sigset_t set;
  sigemptyset(&set);
  // Held with the others: where SIGINT only notes a break, holding it
  // a moment delays the note and loses nothing.
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGQUIT);
  return set;
}

void install_signal_handlers(Interrupt interrupt) {
  install(SIGINT, interrupt == Interrupt::ends_program ? end_by_signal : note_break_request);
  install(SIGTERM, end_by_signal);
  install(SIGHUP, end_by_signal);
  // Ctrl-\ on the terminal: the same undoing, then the core as usual.
  install(SIGQUIT, end_by_signal);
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

EndSignalsHeld::EndSignalsHeld() {
  const sigset_t held = end_signals();
  sigset_t saved;
  sigprocmask(SIG_BLOCK, &held, &saved);
  std::memcpy(saved_mask_, &saved, sizeof saved);
}

EndSignalsHeld::~EndSignalsHeld() {
  sigset_t saved;
  std::memcpy(&saved, saved_mask_, sizeof saved);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

[[noreturn]] void end_program(int status) {
  const sigset_t held = end_signals();
  sigprocmask(SIG_BLOCK, &held, nullptr);
  run_end_actions();
  _exit(status);
}

void write_standard_output(std::string_view text) {
  write_standard_stream(StandardStream::output, text);
}

bool write_standard_stream(StandardStream stream, std::string_view text) {
  const int fd = stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace vxpack::runtime
