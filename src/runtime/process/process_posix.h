// What the terminal needs of the process's signals on a POSIX system: the
// job-control stop and continue, and a break that ends the program at once.
#pragma once

namespace vxpack::runtime {

// Run around a stop by SIGTSTP (Ctrl-Z) and on every continue (SIGCONT,
// after any stop): `before_stop` gives the terminal back as it was found,
// `after_continue` takes it up again where it may. Each must be safe to
// run inside a signal handler; nullptr for none.
void set_stop_actions(void (*before_stop)(), void (*after_continue)());

// A break request ends the program at once, its end actions run, with
// status 255 and nothing written, whenever `break_ends_program` (safe to
// run inside a signal handler) says so: while there is no console to act on
// it, or acting on it would stop the process on terminal output. nullptr
// for never.
void set_break_ends_program_when(bool (*break_ends_program)());

}  // namespace vxpack::runtime
