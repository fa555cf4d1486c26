// The console on Windows. When standard error is a console's screen buffer,
// the console window, through the Win32 console API: the screen buffer is
// addressed directly, with no escape sequences (not every console
// interprets them), and keys come from the console's own input. Otherwise
// the console text goes where standard error goes, as plain lines, and the
// key wait does not wait: a console that is not standard error is never
// touched.

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "runtime/console/console.h"
#include "runtime/console/console_keys_windows.h"
#include "runtime/process/process.h"
#include "runtime/process/process_windows.h"

namespace vxpack::runtime {

bool is_key_press(const INPUT_RECORD& event) {
  if (event.EventType != KEY_EVENT) return false;
  const KEY_EVENT_RECORD& key = event.Event.KeyEvent;
  if (!key.bKeyDown) return false;
  switch (key.wVirtualKeyCode) {
    case VK_CANCEL:  // Ctrl-Break
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return false;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
    case VK_CLEAR:  // keypad 5 with Num Lock off
      return true;
    default:
      if (key.wVirtualKeyCode >= VK_F1 && key.wVirtualKeyCode <= VK_F12) return true;
      return key.uChar.AsciiChar != 0;
  }
}

namespace {

// The console's modes as found, for the end action to put back. Only the
// end action reads these once they are set.
HANDLE saved_output = INVALID_HANDLE_VALUE;
DWORD saved_output_mode = 0;
HANDLE saved_input = INVALID_HANDLE_VALUE;
DWORD saved_input_mode = 0;

int restore_console_modes() {
  SetConsoleMode(saved_output, saved_output_mode);
  if (saved_input != INVALID_HANDLE_VALUE) SetConsoleMode(saved_input, saved_input_mode);
  // Nothing of the files rests on it.
  return kExitSuccess;
}

void write_console(HANDLE output, std::string_view text) {
  while (!text.empty()) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(text.size(), 4096));
    DWORD written = 0;
    // The console never fails: give up quietly.
    if (!WriteConsoleA(output, text.data(), wanted, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

// The console window of this process: `output` a screen buffer, `input`
// its input buffer or INVALID_HANDLE_VALUE when keys cannot be read.
class WindowsConsole final : public Console {
 public:
  WindowsConsole(HANDLE output, HANDLE input) : output_(output), input_(input) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(output_, &info)) attributes_ = info.wAttributes;
    DWORD output_mode = 0, input_mode = 0;
    GetConsoleMode(output_, &output_mode);
    if (input_ != INVALID_HANDLE_VALUE) GetConsoleMode(input_, &input_mode);
    {
      EndSignalsHeld held;
      saved_output = output_;
      saved_output_mode = output_mode;
      saved_input = input_;
      saved_input_mode = input_mode;
      set_end_action(EndAction::restore_terminal, restore_console_modes);
    }
    // Line ends and wrapping done by the console, escape sequences not
    // interpreted: the text is shown as written.
    SetConsoleMode(output_, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
    // At the key wait Ctrl-C is a key, keys come one by one without echo,
    // and cursor keys as key events, not as escape sequences.
    key_wait_mode_ =
        input_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                         ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
    run_input_mode_ = input_mode;
  }

  void clear() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output_, &info)) return;
    const SMALL_RECT window = info.srWindow;
    const DWORD width = static_cast<DWORD>(window.Right - window.Left + 1);
    for (SHORT row = window.Top; row <= window.Bottom; ++row) {
      const COORD start{window.Left, row};
      DWORD done = 0;
      FillConsoleOutputCharacterA(output_, ' ', width, start, &done);
      FillConsoleOutputAttribute(output_, attributes_, width, start, &done);
    }
    SetConsoleCursorPosition(output_, COORD{window.Left, window.Top});
  }

  void go_to(int column, int row) override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output_, &info)) return;
    const SMALL_RECT window = info.srWindow;
    if (column < 1 || column > window.Right - window.Left + 1) return;
    if (row < 1 || row > window.Bottom - window.Top + 1) return;
    SetConsoleCursorPosition(output_, COORD{static_cast<SHORT>(window.Left + column - 1),
                                            static_cast<SHORT>(window.Top + row - 1)});
  }

  void end_open_line() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(output_, &info) &&
        info.dwCursorPosition.X != info.srWindow.Left) {
      put_line_end();
    }
  }

 protected:
  void put(std::string_view text) override { write_console(output_, text); }
  void put_line_end() override { write_console(output_, "\r\n"); }

  void wait_for_key() override {
    if (input_ == INVALID_HANDLE_VALUE) return;
    SetConsoleMode(input_, key_wait_mode_);
    // A Ctrl-C that the console still sends as a signal, as Wine's does,
    // is a key press here too.
    const CtrlCIsAKey ctrl_c_is_a_key;
    std::array<HANDLE, 3> waits{input_};
    DWORD wait_count = 1;
    for (const HANDLE event : {ctrl_c_is_a_key.key_press_event(), break_request_event()}) {
      if (event != nullptr) waits[wait_count++] = event;
    }
    for (;;) {
      // Ends on a break request as well: Ctrl-Break stays a break here.
      if (WaitForMultipleObjects(wait_count, waits.data(), FALSE, INFINITE) != WAIT_OBJECT_0) break;
      INPUT_RECORD event;
      DWORD count = 0;
      if (!ReadConsoleInputA(input_, &event, 1, &count)) break;
      if (count == 1 && is_key_press(event)) break;
    }
    SetConsoleMode(input_, run_input_mode_);
  }

  void drop_pending_keys() override {
    if (input_ != INVALID_HANDLE_VALUE) FlushConsoleInputBuffer(input_);
  }

 private:
  HANDLE output_;
  HANDLE input_;
  WORD attributes_ = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
  DWORD run_input_mode_ = 0;
  DWORD key_wait_mode_ = 0;
};

// The input of this process's console ("CONIN$"), whatever standard input
// was redirected to; INVALID_HANDLE_VALUE when there is none. With standard
// input redirected and no other program on the console, nobody may be
// reading its keyboard for it (Wine gives a console the keys of the
// terminal that its first program's standard input is): then there is no
// key to wait for either.
HANDLE open_console_input() {
  const HANDLE input =
      CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode;
  if (input == INVALID_HANDLE_VALUE) return input;
  const bool keys_come = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) || [] {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) >= 2;
  }();
  if (!GetConsoleMode(input, &mode) || !keys_come) {
    CloseHandle(input);
    return INVALID_HANDLE_VALUE;
  }
  return input;
}

}  // namespace

Console& open_console() {
  static std::optional<WindowsConsole> window;
  // Plain lines where standard error goes; a Windows text line ends in CR LF.
  static std::optional<StandardErrorLineConsole> lines;
  if (window) return *window;
  if (lines) return *lines;

  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (error == nullptr || error == INVALID_HANDLE_VALUE ||
      !GetConsoleScreenBufferInfo(error, &info)) {
    return lines.emplace("\r\n");
  }
  return window.emplace(error, open_console_input());
}

}  // namespace vxpack::runtime
