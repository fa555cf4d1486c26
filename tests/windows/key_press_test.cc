// Which console input events end the key wait: what _getch would count as
// one key press.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "runtime/console/console_keys_windows.h"

namespace vxpack {
namespace {

INPUT_RECORD key(bool down, WORD virtual_key, char character, DWORD control_keys = 0) {
  INPUT_RECORD event{};
  event.EventType = KEY_EVENT;
  event.Event.KeyEvent.bKeyDown = down;
  event.Event.KeyEvent.wRepeatCount = 1;
  event.Event.KeyEvent.wVirtualKeyCode = virtual_key;
  event.Event.KeyEvent.uChar.AsciiChar = character;
  event.Event.KeyEvent.dwControlKeyState = control_keys;
  return event;
}

// An event of another type whose bytes would read as a key press.
INPUT_RECORD other_event(WORD type) {
  INPUT_RECORD event = key(true, 'A', 'a');
  event.EventType = type;
  return event;
}

struct EventCase {
  std::string label;
  INPUT_RECORD event;
  bool press;
};

TEST(KeyWait, CountsWhatGetchCountsAsOnePress) {
  const EventCase cases[] = {
      {"letter", key(true, 'A', 'a'), true},
      {"capital letter", key(true, 'A', 'A', SHIFT_PRESSED), true},
      {"Enter", key(true, VK_RETURN, '\r'), true},
      {"Escape", key(true, VK_ESCAPE, '\x1b'), true},
      {"Space", key(true, VK_SPACE, ' '), true},
      {"Ctrl-C", key(true, 'C', '\x03', LEFT_CTRL_PRESSED), true},
      {"Alt-X", key(true, 'X', 'x', LEFT_ALT_PRESSED), true},
      // Function and cursor keys give no character, but are presses.
      {"F1", key(true, VK_F1, 0), true},
      {"F12", key(true, VK_F12, 0), true},
      {"Up", key(true, VK_UP, 0, ENHANCED_KEY), true},
      {"Left", key(true, VK_LEFT, 0), true},
      {"Home", key(true, VK_HOME, 0), true},
      {"Page Down", key(true, VK_NEXT, 0), true},
      {"Insert", key(true, VK_INSERT, 0), true},
      {"Delete", key(true, VK_DELETE, 0, ENHANCED_KEY), true},
      {"keypad 5", key(true, VK_CLEAR, 0), true},
      {"Shift-F5", key(true, VK_F5, 0, SHIFT_PRESSED), true},
      // A key going up is not a second press.
      {"letter up", key(false, 'A', 'a'), false},
      {"F1 up", key(false, VK_F1, 0), false},
      // Modifier and lock keys alone.
      {"Shift", key(true, VK_SHIFT, 0, SHIFT_PRESSED), false},
      {"Ctrl", key(true, VK_CONTROL, 0, LEFT_CTRL_PRESSED), false},
      {"Alt", key(true, VK_MENU, 0, LEFT_ALT_PRESSED), false},
      {"right Ctrl", key(true, VK_RCONTROL, 0, RIGHT_CTRL_PRESSED), false},
      {"Windows key", key(true, VK_LWIN, 0), false},
      {"Caps Lock", key(true, VK_CAPITAL, 0, CAPSLOCK_ON), false},
      {"Num Lock", key(true, VK_NUMLOCK, 0, NUMLOCK_ON), false},
      {"Scroll Lock", key(true, VK_SCROLL, 0), false},
      // Ctrl-Break comes as a break request, not as a key.
      {"Ctrl-Break", key(true, VK_CANCEL, '\x03', LEFT_CTRL_PRESSED), false},
      // Events that are no key at all.
      {"mouse", other_event(MOUSE_EVENT), false},
      {"window size", other_event(WINDOW_BUFFER_SIZE_EVENT), false},
      {"focus", other_event(FOCUS_EVENT), false},
      {"menu", other_event(MENU_EVENT), false},
  };
  for (const EventCase& c : cases) {
    EXPECT_EQ(runtime::is_key_press(c.event), c.press) << c.label;
  }
}

}  // namespace
}  // namespace vxpack
