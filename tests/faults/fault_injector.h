// The fault plan of the test-only binary vxpack_faulty, and the injector
// that carries it out: it counts the file-system calls and console
// operations of a run, writes a trace of them, and makes the chosen ones
// fail, come short, or meet a signal or a change on disk.
//
// The plan comes from the environment of vxpack_faulty only:
//
//   VXPACK_FAULT="KIND:ORDINAL:ACTION[,KIND:ORDINAL:ACTION...]"
//     KIND     open_for_reading, size, create_replacement, read, write,
//              seek, truncate, flush, close, rename: that file-system call;
//              any: the ORDINAL-th file-system call of whatever kind;
//              console: a console operation (clear, go_to, text, line_end,
//              key_wait).
//     ORDINAL  counts that kind's calls from 1.
//     ACTION   an errno name (EIO, ENOSPC, ...): the call is not made and
//                returns that error; a close is made, then reports it;
//              short: a read or write moves only the first half of the
//                bytes asked for (none of a single byte);
//              zero: a read or write moves no byte;
//              sigint, sigterm, sighup: that signal is raised, then the
//                call is made;
//              signal=N: signal number N, any at all (SIGSEGV, one the C
//                library keeps for itself), is sent to the process, then
//                the call is made;
//              sigtstp, sigstop: the same, for a stop: by Ctrl-Z (which
//                the process sees) or by kill -STOP (which it cannot); once
//                the process is continued, the call is made;
//              pause: the process id goes to the file VXPACK_FAULT_READY
//                names, then the process sleeps until a signal comes or is
//                held pending (at most 30 s), then the call is made;
//              pause-after: the same, once the call has been made;
//              truncate=N: the object file is cut to N bytes, then the call
//                is made;
//              append=N: N bytes are added to the object file, likewise;
//              remove-directory: the directory of the object and group
//                files is removed with everything in it, likewise;
//              move-directory: that directory is renamed, ".moved" added to
//                its name, likewise;
//              swap-directory: that directory is copied, as a sync or
//                restore tool copies it, and the copy put in its place, the
//                directory itself going to its name with ".old" added,
//                likewise;
//   VXPACK_FAULT_TRACE=path: one line per call, written before the call is
//     made: "KIND ORDINAL ROLE BYTES" for a file-system call (ROLE is
//     object, group or -; BYTES the bytes asked for by a read or write, else
//     0; ROLE directory for the directory the group file is made in) and
//     "console ORDINAL OPERATION BYTES" for the console.
//
// A malformed plan ends the binary at once with status 125, so that a test
// never takes a run without its fault for a run with it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxpack::faults {

enum class CallKind {
  open_for_reading,
  size,
  create_replacement,
  read,
  write,
  seek,
  truncate,
  flush,
  close,
  rename,
  console,
  any,  // only in a plan: the ORDINAL-th file-system call
};

enum class ActionKind {
  fail,
  shorten,
  zero,
  raise_signal,
  pause,
  pause_after,
  truncate_object,
  append_to_object,
  remove_directory,
  move_directory,
  swap_directory,
};

struct Fault {
  CallKind kind;
  long ordinal;
  ActionKind action;
  long argument;  // the errno, the signal or the byte count
};

// Parses a plan; nullopt, with `problem` set, when it is malformed.
std::optional<std::vector<Fault>> parse_fault_plan(std::string_view text, std::string& problem);

// How a fault that decides the call's result changes it.
struct CallResult {
  ActionKind action;  // fail, shorten or zero
  int error;          // for fail
};

class FaultInjector {
 public:
  // Reads the plan and the trace and ready paths from the environment.
  static FaultInjector from_environment();

  FaultInjector(std::vector<Fault> plan, int trace_fd, std::string ready_path);
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;
  FaultInjector(FaultInjector&&) = default;

  // Counts and records one file-system call, carries out the side actions
  // of the faults that match it, and returns the one that decides its
  // result, if any.
  std::optional<CallResult> file_system_call(CallKind kind, std::string_view role,
                                             std::size_t bytes);
  // Tells that the file-system call last counted has been made, for the
  // faults that act after it.
  void call_made();
  // Counts and records one console operation and carries out its faults.
  void console_operation(std::string_view operation, std::size_t bytes);

  // The object file's path, for the actions that change it on disk.
  void note_object_path(const char* path) { object_path_ = path; }

 private:
  void record(std::string_view kind, long ordinal, std::string_view detail, std::size_t bytes);
  std::optional<CallResult> carry_out(CallKind kind, long ordinal, bool overall);
  bool matches(const Fault& fault, CallKind kind, long ordinal, bool overall) const;
  void pause_until_signal();

  std::vector<Fault> plan_;
  int trace_fd_;
  std::string ready_path_;
  std::string object_path_;
  long counts_[static_cast<int>(CallKind::any) + 1] = {};
  CallKind last_kind_ = CallKind::any;
};

}  // namespace vxpack::faults
