// runtime/process: the process's start, signals and end, its command line, error codes.
//
// The process: its start, and its end with the few things that must be
// undone however it comes: the signal handlers, the break request, the exit.
#pragma once

#include <string_view>

namespace vxpack::runtime {

// Exit statuses of our own (the failure stop's are the error codes).
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitRefusedInput = 65;  // EX_DATAERR
inline constexpr int kExitCannotOpen = 66;    // EX_NOINPUT
inline constexpr int kExitCannotCreate = 73;  // EX_CANTCREAT
// A file written in place whose old content was put back after a failure,
// but whose flush to the disk failed: it reads as it was, but a power cut
// may yet leave it otherwise.
inline constexpr int kExitRestoredNotFlushed = 98;
// A file written in place whose old content could not be put back after a
// failure: the one end that leaves a target neither new nor as it was.
inline constexpr int kExitNotRestored = 99;
inline constexpr int kExitBreak = 255;

// What Ctrl-C (SIGINT) means to the program: a break request that is only
// noted and that the console acts on, or an end like SIGTERM's, for a
// program that has no console to act on it.
enum class Interrupt { break_request, ends_program };

// Makes the process ready, before anything else runs. Standard streams that
// were closed at start are opened on the null device, so that no file the
// run opens takes their place and receives console text or the error
// report. Ctrl-C (SIGINT) then means what `interrupt` says. Every other
// signal that would end the process (SIGTERM, SIGHUP, SIGQUIT, SIGALRM,
// SIGUSR1, the real-time ones and those the C library keeps for itself,
// and SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP and SIGSYS, whether sent or
// met) undoes what is registered below and ends the process by the same
// signal. A signal that was ignored when the process started (under nohup,
// in a shell's background job) stays ignored. A closed pipe and a file-size
// limit turn into failed writes instead of killing the process: SIGPIPE
// and SIGXFSZ are ignored.
void start_process(Interrupt interrupt = Interrupt::break_request);

// Whether a break request has come and is still to be acted on.
bool break_requested();

// From here on a break request is no longer acted on: the work is done.
void ignore_break_requests();

// Actions run however the process ends: at exit, on a failure stop, a break
// or an end signal. Each must be safe to run inside a signal handler, and
// returns kExitSuccess where it undid all it is for, else the status that
// says what it could not (kExitRestoredNotFlushed, kExitNotRestored), with
// which a process that ends with a status then ends instead. One slot per
// kind; registering again replaces, nullptr clears.
enum class EndAction { undo_replacement, restore_terminal, count };
using EndActionFunction = int (*)();
void set_end_action(EndAction slot, EndActionFunction action);

// Holds back the break and the end signals (and the terminal's stop and
// continue) while in scope, so that something that is made and then
// registered for undoing cannot slip between the two.
class EndSignalsHeld {
 public:
  EndSignalsHeld();
  ~EndSignalsHeld();
  EndSignalsHeld(const EndSignalsHeld&) = delete;
  EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

 private:
  // The signal mask in force before; large enough for the platform's.
  alignas(16) unsigned char saved_mask_[128];
};

// From here on the break and the end signals are held until the process
// ends: its work is done (the group file stands), so however it is asked to
// end now, it ends as a success does. A hang-up still ends a console write
// that waits, so the process never hangs on a terminal that is gone.
void hold_end_signals_until_exit();

// Runs the end actions and ends the process with `status`.
[[noreturn]] void end_program(int status);

// Writes to standard output at once; a failure there is ignored.
void write_standard_output(std::string_view text);

enum class StandardStream { output, error };

// Writes all of `text` to the stream at once, waiting while the stream
// cannot take more (a non-blocking pipe that is full); false when it took
// less.
bool write_standard_stream(StandardStream stream, std::string_view text);

// The standard streams that are closed: asked before start_process, which
// opens them on the null device, for a program that must tell a closed
// stream from one that takes what it is given.
struct ClosedStandardStreams {
  bool input = false;
  bool output = false;
};
ClosedStandardStreams closed_standard_streams();

// After a write to standard output failed: where it failed because the
// reader went away (a pipe or a socket closed at its other end), ends the
// process at once and without a word, as cat and grep end, by SIGPIPE once
// the end actions have run. Returns otherwise, and always on Windows,
// where no signal tells a program so.
void end_if_standard_output_reader_gone();

}  // namespace vxpack::runtime
