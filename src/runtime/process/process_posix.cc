#include "runtime/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "runtime/process/process_posix.h"

namespace vxpack::runtime {

namespace {

static_assert(sizeof(sigset_t) <= 128);

// Touched by the signal handlers, so of these types only.
volatile sig_atomic_t break_request = 0;
volatile sig_atomic_t breaks_ignored = 0;
std::array<volatile EndActionFunction, static_cast<int>(EndAction::count)> end_actions{};
void (*volatile before_stop_action)() = nullptr;
void (*volatile after_continue_action)() = nullptr;
bool (*volatile break_ends_program_now)() = nullptr;

// The signals that end a process by default and come from outside it: a
// user, a shell, a timer, a resource limit. SIGPIPE and SIGXFSZ are ignored
// instead (start_process). The real-time signals are added where they are
// used, as their numbers are known only at run time.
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

// The signals of a fault of the program's own code, which may also be sent
// from outside it. Either way the process ends by them; a fault of its own
// meets the action they had before (a sanitizer's report) once the end
// actions have run.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};
std::array<struct sigaction, std::size(kFaultSignals)> fault_actions_before{};

// Those of the faults that the faulting instruction, run again, meets again.
bool faults_again(int signal_number) {
  return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGILL ||
         signal_number == SIGFPE;
}

// The signals the C library keeps for itself (from the kernel's first
// real-time signal up to SIGRTMIN: 32 and 33 with glibc): its sigaction,
// sigaddset and sigprocmask refuse them, so they are reached through the
// kernel. A program without threads never has them from the library, but
// one sent from outside ends it by default.
#if defined(__linux__) && defined(__SIGRTMIN) && !defined(__mips__)
constexpr int kFirstReservedSignal = __SIGRTMIN;
#else
constexpr int kFirstReservedSignal = 0;
#endif

template <typename Visit>
void for_each_reserved_signal(Visit visit) {
#if defined(SIGRTMIN)
  if (kFirstReservedSignal <= 0) return;
  for (int signal_number = kFirstReservedSignal; signal_number < SIGRTMIN; ++signal_number) {
    visit(signal_number);
  }
#else
  (void)visit;
#endif
}

template <typename Visit>
void for_each_end_signal(Visit visit) {
  for (const int signal_number : kEndSignals) visit(signal_number);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    visit(signal_number);
  }
#endif
  for_each_reserved_signal(visit);
  for (const int signal_number : kFaultSignals) visit(signal_number);
}

// Adds `signal_number` to `set`, also one the C library keeps for itself,
// which its sigaddset refuses: the kernel's set is the first words of the
// library's.
void add_signal(sigset_t& set, int signal_number) {
  if (sigaddset(&set, signal_number) == 0) return;
  constexpr std::size_t kWordBits = 8 * sizeof(unsigned long);
  std::array<unsigned long, sizeof(sigset_t) / sizeof(unsigned long)> words;
  std::memcpy(words.data(), &set, sizeof set);
  const auto bit = static_cast<std::size_t>(signal_number - 1);
  if (bit / kWordBits >= words.size()) return;
  words[bit / kWordBits] |= 1UL << (bit % kWordBits);
  std::memcpy(&set, words.data(), sizeof set);
}

// sigprocmask through the kernel, which holds the library's own signals
// too.
void change_signal_mask(int how, const sigset_t* set, sigset_t* old) {
#if defined(__linux__)
  syscall(SYS_rt_sigprocmask, how, set, old, _NSIG / 8);
#else
  sigprocmask(how, set, old);
#endif
}

// The signal sets the process holds, made once, before any handler is set:
// every signal whose handler runs the process's actions (the end signals,
// and the terminal's stop and continue), and the end signals alone.
struct SignalSets {
  sigset_t handled;
  sigset_t ending;
};

const SignalSets& signal_sets() {
  static const SignalSets sets = [] {
    SignalSets made;
    sigemptyset(&made.ending);
    for_each_end_signal([&](int signal_number) { add_signal(made.ending, signal_number); });
    made.handled = made.ending;
    sigaddset(&made.handled, SIGTSTP);
    sigaddset(&made.handled, SIGCONT);
    return made;
  }();
  return sets;
}

const sigset_t& handled_signals() { return signal_sets().handled; }

// kExitSuccess where every action undid all it is for, else the status the
// first one that could not gave.
int run_end_actions() {
  int left = kExitSuccess;
  for (auto& slot : end_actions) {
    const EndActionFunction action = slot;
    slot = nullptr;
    if (action == nullptr) continue;
    if (const int status = action(); left == kExitSuccess) left = status;
  }
  return left;
}

[[noreturn]] void end_now(int status) {
  change_signal_mask(SIG_BLOCK, &handled_signals(), nullptr);
  const int left = run_end_actions();
  _exit(left == kExitSuccess ? status : left);
}

extern "C" void note_break_request(int) {
  if (breaks_ignored) return;
  break_request = 1;
  if (bool (*ends_now)() = break_ends_program_now; ends_now != nullptr && ends_now()) {
    end_now(kExitBreak);
  }
}

// The kernel's struct sigaction, large enough for every port's: all zeros
// is the default action.
using KernelAction = std::array<unsigned long, 8>;

bool kernel_action(int signal_number, const KernelAction* action, KernelAction* found) {
#if defined(__linux__)
  return syscall(SYS_rt_sigaction, signal_number, action, found, _NSIG / 8) == 0;
#else
  (void)signal_number, (void)action, (void)found;
  return false;
#endif
}

// Inside that signal's handler: lets its default action happen now. Set
// through the kernel, for the library's own signals as for the others.
void take_default_action(int signal_number) {
  const KernelAction by_default{};
  if (!kernel_action(signal_number, &by_default, nullptr)) ::signal(signal_number, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  add_signal(unblock, signal_number);
  change_signal_mask(SIG_UNBLOCK, &unblock, nullptr);
  kill(getpid(), signal_number);
}

extern "C" void end_by_signal(int signal_number) {
  run_end_actions();
  // Die by the same signal, so the parent sees what ended us.
  take_default_action(signal_number);
  _exit(128 + signal_number);
}

extern "C" void end_by_fault_signal(int signal_number, siginfo_t* info, void*) {
  run_end_actions();
  // A fault of the program's own: the instruction runs again, and meets
  // the action from before.
  if (info != nullptr && info->si_code > 0 && faults_again(signal_number)) {
    for (std::size_t at = 0; at < std::size(kFaultSignals); ++at) {
      if (kFaultSignals[at] == signal_number) {
        sigaction(signal_number, &fault_actions_before[at], nullptr);
        return;
      }
    }
  }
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

// The fault signals' handler, which looks at how the signal came.
struct sigaction fault_action() {
  struct sigaction action = action_of(nullptr);
  action.sa_sigaction = end_by_fault_signal;
  action.sa_flags |= SA_SIGINFO;
  return action;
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

// Installs `action` unless whoever started the process chose to ignore the
// signal (nohup, a shell's background job): that choice stands. One call
// for each signal, a second only for an ignored one. `before` gets the
// action found.
void install_unless_ignored(int signal_number, const struct sigaction& action,
                            struct sigaction* before = nullptr) {
  struct sigaction found {};
  if (sigaction(signal_number, &action, &found) != 0) return;
  if (found.sa_handler == SIG_IGN) sigaction(signal_number, &found, nullptr);
  if (before != nullptr) *before = found;
}

void install_unless_ignored(int signal_number, void (*handler)(int)) {
  install_unless_ignored(signal_number, action_of(handler));
}

// The library's own signals get end_by_signal's action as the kernel holds
// it for SIGTERM once the library has set it (with the library's own
// return from a handler), unless they are ignored. SIGTERM is held while
// it is borrowed.
void install_reserved_signals() {
  KernelAction terminate{}, ours{};
  if (!kernel_action(SIGTERM, nullptr, &terminate)) return;
  install(SIGTERM, end_by_signal);
  const bool taken = kernel_action(SIGTERM, nullptr, &ours);
  kernel_action(SIGTERM, &terminate, nullptr);
  if (!taken) return;
  for_each_reserved_signal([&](int signal_number) {
    KernelAction found{};
    // The handler comes first in the kernel's struct sigaction on every
    // port but MIPS.
    const bool ignored = kernel_action(signal_number, nullptr, &found) &&
                         found[0] == reinterpret_cast<unsigned long>(SIG_IGN);
    if (!ignored) kernel_action(signal_number, &ours, nullptr);
  });
}

void install_signal_handlers(Interrupt interrupt) {
  // Held while the handlers go in: an ignored signal that comes meanwhile
  // stays pending until it is ignored again, which drops it.
  EndSignalsHeld held;
  install_reserved_signals();
  for (const int signal_number : kEndSignals) {
    if (signal_number != SIGINT) install_unless_ignored(signal_number, end_by_signal);
  }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    install_unless_ignored(signal_number, end_by_signal);
  }
#endif
  for (std::size_t at = 0; at < std::size(kFaultSignals); ++at) {
    install_unless_ignored(kFaultSignals[at], fault_action(), &fault_actions_before[at]);
  }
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

void set_end_action(EndAction slot, EndActionFunction action) {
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
  sigset_t saved;
  sigemptyset(&saved);
  change_signal_mask(SIG_BLOCK, &handled_signals(), &saved);
  std::memcpy(saved_mask_, &saved, sizeof saved);
}

EndSignalsHeld::~EndSignalsHeld() {
  sigset_t saved;
  std::memcpy(&saved, saved_mask_, sizeof saved);
  change_signal_mask(SIG_SETMASK, &saved, nullptr);
}

void hold_end_signals_until_exit() {
  // The end signals only: the terminal's stop and continue still work.
  change_signal_mask(SIG_BLOCK, &signal_sets().ending, nullptr);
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
  change_signal_mask(SIG_BLOCK, &handled_signals(), nullptr);
  end_by_signal(SIGPIPE);
}

}  // namespace vxpack::runtime
