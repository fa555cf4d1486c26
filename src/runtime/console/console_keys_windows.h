// Which console input events the key wait takes for a key press.
#pragma once

#include <windows.h>

namespace vxpack::runtime {

// One key press as _getch counts them: a key going down that gives a
// character (Ctrl-C included), or a function, cursor or editing key, which
// _getch hands over as two codes (0 or 0xE0, then the key's own) but is
// still one press. A modifier or lock key alone, a key's release, a mouse,
// focus or size event is none; nor is Ctrl-Break, which comes as a break
// request instead.
bool is_key_press(const INPUT_RECORD& event);

}  // namespace vxpack::runtime
