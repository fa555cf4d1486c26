// What the Windows console needs of the process's break handling.
#pragma once

#include <windows.h>

namespace vxpack::runtime {

// An event that is set once a break request has come (and stays set), for
// waits that must end early on one; null before start_process.
HANDLE break_request_event();

// While in scope, Ctrl-C is a key press, not a break request: it sets the
// event returned by key_press_event() (Ctrl-Break stays a break request).
// For the key wait, which takes Ctrl-C as a key as it does on a terminal.
class CtrlCIsAKey {
 public:
  CtrlCIsAKey();
  ~CtrlCIsAKey();
  CtrlCIsAKey(const CtrlCIsAKey&) = delete;
  CtrlCIsAKey& operator=(const CtrlCIsAKey&) = delete;
  // Set when Ctrl-C came in scope; null before start_process.
  HANDLE key_press_event() const;
};

}  // namespace vxpack::runtime
