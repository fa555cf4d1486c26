// Running a program stopped at each of its system calls (ptrace), so that a
// test acts at one exact call, not at a moment: it changes the files around
// the run just before the call or while it runs, makes it fail with an
// error of its choice, or sends a signal there. The kernel makes every call
// the program asks for; a call made to fail is not made at all.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace vxpack::testing {

// One system call of the program, as it enters the kernel and as it leaves.
struct SystemCall {
  long ordinal = 0;  // counts the program's calls from 1, its start-up's too
  long number = 0;   // SYS_openat, SYS_write, ...
  std::array<std::uint64_t, 6> arguments{};
  long result = 0;  // on the way out: what it returned, or minus the error
};

// What a test does at the program's calls.
class SystemCallWatcher {
 public:
  virtual ~SystemCallWatcher() = default;
  // Before the kernel makes `call`: 0 to let it be made, or an error
  // number that it fails with instead, unmade.
  virtual int entering(const SystemCall& call, pid_t program) = 0;
  // Once it is made (or failed).
  virtual void left(const SystemCall& call, pid_t program) = 0;
};

// Empty where programs can be stepped through here, else why not (a
// platform the stepping does not know, ptrace refused).
std::string system_call_stepping_unavailable();

// Runs `program` as run() does (options.standard_input must be empty), but
// stopped at each of its system calls for `watcher`, and with no core file
// should a signal end it.
RunResult run_watched(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options, SystemCallWatcher& watcher);

// What a program that is stopped at a call has: the string at `address` in
// its memory, the status of the file its descriptor `fd` is open on (a link
// followed to where it leads), and the flags that descriptor was opened
// with (O_PATH, O_RDWR, ...).
std::string string_in(pid_t program, std::uint64_t address);
std::optional<struct stat> status_of_descriptor(pid_t program, long fd);
std::optional<int> flags_of_descriptor(pid_t program, long fd);
// The descriptors it has open.
std::vector<long> open_descriptors(pid_t program);

}  // namespace vxpack::testing
