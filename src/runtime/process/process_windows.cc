// The process's end on Windows. There are no signals: the console calls a
// control handler, on a thread of its own, for Ctrl-C, Ctrl-Break and the
// closing of the console window, the user's logoff or the system's shutdown.

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "runtime/process/process.h"
#include "runtime/process/process_windows.h"

namespace vxpack::runtime {

namespace {

// Touched by the control handler's thread, so of these kinds only.
std::atomic<bool> break_request{false};
std::atomic<bool> breaks_ignored{false};
std::atomic<bool> interrupt_ends_program{false};
std::atomic<HANDLE> break_event{nullptr};
// While set, Ctrl-C sets ctrl_c_event instead of requesting a break.
std::atomic<bool> ctrl_c_is_a_key{false};
std::atomic<HANDLE> ctrl_c_event{nullptr};
std::array<std::atomic<EndActionFunction>, static_cast<int>(EndAction::count)> end_actions{};

// Taken while something is made and registered for undoing, and while the
// end actions run, so the control handler's end cannot come in between. A
// critical section may be entered again by the thread that holds it, as a
// failure stop inside a held stretch needs.
class EndActionLock {
 public:
  EndActionLock() { InitializeCriticalSection(&section_); }
  void lock() { EnterCriticalSection(&section_); }
  void unlock() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};
EndActionLock end_action_lock;

// kExitSuccess where every action undid all it is for, else the status the
// first one that could not gave.
int run_end_actions() {
  int left = kExitSuccess;
  for (auto& slot : end_actions) {
    const EndActionFunction action = slot.exchange(nullptr);
    if (action == nullptr) continue;
    if (const int status = action(); left == kExitSuccess) left = status;
  }
  return left;
}

BOOL WINAPI on_console_control(DWORD event) {
  if (event == CTRL_C_EVENT && ctrl_c_is_a_key) {
    if (HANDLE key_event = ctrl_c_event.load()) SetEvent(key_event);
    return TRUE;
  }
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (interrupt_ends_program) {
        end_action_lock.lock();
        run_end_actions();
        ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
      }
      if (!breaks_ignored) {
        break_request = true;
        if (HANDLE event_handle = break_event.load()) SetEvent(event_handle);
      }
      return TRUE;
    default:
      // The console goes away: undo what must be undone and end as a
      // process stopped from its console ends.
      end_action_lock.lock();
      run_end_actions();
      ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  }
}

}  // namespace

HANDLE break_request_event() { return break_event.load(); }

CtrlCIsAKey::CtrlCIsAKey() {
  if (HANDLE key_event = ctrl_c_event.load()) ResetEvent(key_event);
  ctrl_c_is_a_key = true;
}

CtrlCIsAKey::~CtrlCIsAKey() { ctrl_c_is_a_key = false; }

HANDLE CtrlCIsAKey::key_press_event() const { return ctrl_c_event.load(); }

void start_process(Interrupt interrupt) {
  // Closed standard handles are not handed on to files opened later, as
  // POSIX descriptors are: only the console control handler is needed.
  interrupt_ends_program = interrupt == Interrupt::ends_program;
  if (break_event.load() == nullptr) {
    break_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  if (ctrl_c_event.load() == nullptr) {
    ctrl_c_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  SetConsoleCtrlHandler(on_console_control, TRUE);
}

bool break_requested() { return break_request && !breaks_ignored; }

void ignore_break_requests() { breaks_ignored = true; }

void set_end_action(EndAction slot, EndActionFunction action) {
  end_actions[static_cast<int>(slot)] = action;
}

EndSignalsHeld::EndSignalsHeld() { end_action_lock.lock(); }

EndSignalsHeld::~EndSignalsHeld() { end_action_lock.unlock(); }

void hold_end_signals_until_exit() {
  // Taken and kept: the closing of the console window waits in its handler
  // for the run's own end, and a break is no longer looked for.
  end_action_lock.lock();
}

[[noreturn]] void end_program(int status) {
  end_action_lock.lock();
  const int left = run_end_actions();
  ExitProcess(static_cast<UINT>(left == kExitSuccess ? status : left));
}

void write_standard_output(std::string_view text) {
  write_standard_stream(StandardStream::output, text);
}

bool write_standard_stream(StandardStream stream, std::string_view text) {
  const HANDLE output =
      GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return text.empty();
  while (!text.empty()) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 16));
    DWORD written = 0;
    if (!WriteFile(output, text.data(), wanted, &written, nullptr) || written == 0) return false;
    text.remove_prefix(written);
  }
  return true;
}

ClosedStandardStreams closed_standard_streams() {
  const auto closed = [](DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
  };
  return {closed(STD_INPUT_HANDLE), closed(STD_OUTPUT_HANDLE)};
}

// A write to a pipe whose reader went away fails as any other failed write
// does, and is reported so.
void end_if_standard_output_reader_gone() {}

}  // namespace vxpack::runtime
