/*
 * Parses a fault plan and applies it to a run as the run announces its calls. from_environment
 * builds the injector; after that file_system_call or console_operation counts a call, traces it
 * and lets carry_out act on the matching faults before the call is made. Signals, pauses and
 * changes on disk happen inside carry_out, while an error or a cut transfer is handed back for the
 * caller to apply. call_made has to follow the call it belongs to, because it reads the kind and
 * count that file_system_call left behind. A plan or side action that cannot be carried out ends
 * the process through refuse_plan.
 */
#include "faults/fault_injector.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

#include "faults/error_names.h"
#include "runtime/process/process.h"

namespace vxpack::faults {

namespace {

constexpr int kPlanError = 125;

struct Named {
  std::string_view name;
  int value;
};

// Read in both directions: look_up turns a plan's word into a kind, and kind_name writes the same
// word to the trace, so a traced kind can be copied into a plan. A kind without a row would be
// refused in plans and traced as "?".
constexpr Named kCallKinds[] = {
    {"open_for_reading", static_cast<int>(CallKind::open_for_reading)},
    {"size", static_cast<int>(CallKind::size)},
    {"create_replacement", static_cast<int>(CallKind::create_replacement)},
    {"read", static_cast<int>(CallKind::read)},
    {"write", static_cast<int>(CallKind::write)},
    {"seek", static_cast<int>(CallKind::seek)},
    {"truncate", static_cast<int>(CallKind::truncate)},
    {"flush", static_cast<int>(CallKind::flush)},
    {"close", static_cast<int>(CallKind::close)},
    {"rename", static_cast<int>(CallKind::rename)},
    {"console", static_cast<int>(CallKind::console)},
    {"any", static_cast<int>(CallKind::any)},
};

constexpr Named kSignals[] = {{"sigint", SIGINT},
                              {"sigterm", SIGTERM},
                              {"sighup", SIGHUP},
                              {"sigtstp", SIGTSTP},
                              {"sigstop", SIGSTOP}};

template <typename Entry, std::size_t N>
std::optional<int> look_up(const Entry (&table)[N], std::string_view name) {
  for (const Entry& entry : table) {
    if (entry.name == name) return entry.value;
  }
  return std::nullopt;
}

// The whole text has to be a number: an empty text, "12x", a negative value and one too large for
// long all give nullopt. Zero passes, so callers for whom it is meaningless refuse it themselves.
std::optional<long> parse_number(std::string_view text) {
  long value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

bool is_file_system_kind(CallKind kind) { return kind != CallKind::console; }

// For "write:2:truncate=100" the colons are at 5 and 7, which gives kind write, ordinal 2, action
// truncate and argument 100. problem must be empty on entry, because the final check takes any
// text in it as a refusal.
std::optional<Fault> parse_fault(std::string_view text, std::string& problem) {
  const std::size_t first = text.find(':');
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) {
    problem = "expected KIND:ORDINAL:ACTION";
    return std::nullopt;
  }
  const auto kind = look_up(kCallKinds, text.substr(0, first));
  const auto ordinal = parse_number(text.substr(first + 1, second - first - 1));
  // Counts start at 1, so a fault with ordinal 0 could never happen and the test would silently
  // run without it.
  if (!kind || !ordinal || *ordinal == 0) {
    problem = "unknown kind or bad ordinal";
    return std::nullopt;
  }
  Fault fault{static_cast<CallKind>(*kind), *ordinal, ActionKind::fail, 0};

  std::string_view action = text.substr(second + 1);
  std::string_view argument;
  if (const std::size_t equals = action.find('='); equals != std::string_view::npos) {
    argument = action.substr(equals + 1);
    action = action.substr(0, equals);
  }
  const bool reads_or_writes = fault.kind == CallKind::read || fault.kind == CallKind::write;
  if (const auto error = look_up(kErrorNames, action)) {
    fault.action = ActionKind::fail;
    fault.argument = *error;
    if (!is_file_system_kind(fault.kind)) problem = "an error needs a file-system call";
  } else if (const auto signal_number = look_up(kSignals, action)) {
    fault.action = ActionKind::raise_signal;
    fault.argument = *signal_number;
  } else if (action == "signal") {
    fault.action = ActionKind::raise_signal;
    const auto number = parse_number(argument);
    if (!number || *number == 0 || *number >= NSIG) problem = "signal needs =N, a signal's number";
    fault.argument = number.value_or(0);
  } else if (action == "short" || action == "zero") {
    fault.action = action == "short" ? ActionKind::shorten : ActionKind::zero;
    // The kind must be named outright: "any:5:short" is refused, since the fifth call need not be
    // one that moves bytes.
    if (!reads_or_writes) problem = "short and zero need read or write";
  } else if (action == "pause" || action == "pause-after") {
    fault.action = action == "pause" ? ActionKind::pause : ActionKind::pause_after;
    // Only call_made acts on pause-after, and it looks at the last file-system call, so a console
    // fault of this sort would never fire.
    if (fault.action == ActionKind::pause_after && !is_file_system_kind(fault.kind)) {
      problem = "pause-after needs a file-system call";
    }
  } else if (action == "truncate" || action == "append") {
    fault.action =
        action == "truncate" ? ActionKind::truncate_object : ActionKind::append_to_object;
    const auto count = parse_number(argument);
    if (!count) problem = "truncate and append need =N";
    fault.argument = count.value_or(0);
  } else if (action == "remove-directory") {
    fault.action = ActionKind::remove_directory;
  } else if (action == "move-directory") {
    fault.action = ActionKind::move_directory;
  } else if (action == "swap-directory") {
    fault.action = ActionKind::swap_directory;
  } else {
    problem = "unknown action";
  }
  if (!problem.empty()) return std::nullopt;
  return fault;
}

// Also used in the middle of a run, when a side action fails. _exit skips exit handlers,
// destructors and the flushing of stdio buffers, so none of the run's own cleanup happens on the
// way out.
[[noreturn]] void refuse_plan(std::string_view message) {
  const std::string line = "vxpack_faulty: " + std::string(message) + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  _exit(kPlanError);
}

// Writes for the test, not for the run: the trace, the ready file and the
// bytes added to the object. A file-size limit is meant for the run's own
// files, so for these writes its soft limit is lifted to the hard one.
void write_fully(int fd, std::string_view text) {
  struct rlimit limit {};
  const bool limited = getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != limit.rlim_max;
  if (limited) {
    const rlimit lifted{limit.rlim_max, limit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &lifted);
  }
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    // A write that puts nothing counts as a failure too; otherwise the loop could spin forever on
    // the same text.
    if (put <= 0) refuse_plan("cannot write the trace or ready file");
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  // The soft limit goes back before the run continues, so its next write meets the limit it was
  // started with.
  if (limited) setrlimit(RLIMIT_FSIZE, &limit);
}

std::string_view kind_name(CallKind kind) {
  for (const Named& entry : kCallKinds) {
    if (entry.value == static_cast<int>(kind)) return entry.name;
  }
  return "?";
}

}  // namespace

// An empty text is a valid plan without faults, but an empty piece is not: "read:1:EIO," leaves ""
// after the comma, which parse_fault refuses. The first bad piece rejects the whole plan.
std::optional<std::vector<Fault>> parse_fault_plan(std::string_view text, std::string& problem) {
  std::vector<Fault> plan;
  if (text.empty()) return plan;
  for (;;) {
    const std::size_t comma = text.find(',');
    const auto fault = parse_fault(text.substr(0, comma), problem);
    if (!fault) return std::nullopt;
    plan.push_back(*fault);
    if (comma == std::string_view::npos) return plan;
    text = text.substr(comma + 1);
  }
}

FaultInjector FaultInjector::from_environment() {
  std::vector<Fault> plan;
  if (const char* text = std::getenv("VXPACK_FAULT")) {
    std::string problem;
    auto parsed = parse_fault_plan(text, problem);
    if (!parsed) refuse_plan("bad VXPACK_FAULT \"" + std::string(text) + "\": " + problem);
    plan = std::move(*parsed);
  }
  int trace_fd = -1;
  if (const char* path = std::getenv("VXPACK_FAULT_TRACE")) {
    trace_fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (trace_fd < 0) refuse_plan("cannot create the trace file");
  }
  const char* ready = std::getenv("VXPACK_FAULT_READY");
  return FaultInjector(std::move(plan), trace_fd, ready != nullptr ? ready : "");
}

FaultInjector::FaultInjector(std::vector<Fault> plan, int trace_fd, std::string ready_path)
    : plan_(std::move(plan)), trace_fd_(trace_fd), ready_path_(std::move(ready_path)) {}

// The line goes straight to the descriptor, with no buffer of its own, so it is already in the
// file if the call's fault then kills the process.
void FaultInjector::record(std::string_view kind, long ordinal, std::string_view detail,
                           std::size_t bytes) {
  if (trace_fd_ < 0) return;
  const std::string line = std::string(kind) + " " + std::to_string(ordinal) + " " +
                           std::string(detail) + " " + std::to_string(bytes) + "\n";
  write_fully(trace_fd_, line);
}

// Both counters must move before carry_out, since matches compares against them: if the third read
// is the seventh call overall, "read:3" and "any:7" both hit it. kind must be a concrete kind, as
// any would be counted twice.
std::optional<CallResult> FaultInjector::file_system_call(CallKind kind, std::string_view role,
                                                          std::size_t bytes) {
  const long ordinal = ++counts_[static_cast<int>(kind)];
  ++counts_[static_cast<int>(CallKind::any)];
  record(kind_name(kind), ordinal, role, bytes);
  last_kind_ = kind;
  return carry_out(kind, ordinal, true);
}

// Must run before the next file_system_call, which overwrites last_kind_ and the counts. Console
// operations in between do no harm, because they touch neither last_kind_ nor the overall count.
void FaultInjector::call_made() {
  const long ordinal = counts_[static_cast<int>(last_kind_)];
  for (const Fault& fault : plan_) {
    if (fault.action == ActionKind::pause_after && matches(fault, last_kind_, ordinal, true)) {
      pause_until_signal();
    }
  }
}

// overall is false for console operations, which do not advance the count of any. Without it,
// "any:7" would match again at each console operation between the seventh and eighth file-system
// calls.
bool FaultInjector::matches(const Fault& fault, CallKind kind, long ordinal, bool overall) const {
  return (fault.kind == kind && fault.ordinal == ordinal) ||
         (overall && fault.kind == CallKind::any &&
          fault.ordinal == counts_[static_cast<int>(CallKind::any)]);
}

void FaultInjector::console_operation(std::string_view operation, std::size_t bytes) {
  const long ordinal = ++counts_[static_cast<int>(CallKind::console)];
  record("console", ordinal, operation, bytes);
  // The result can be dropped: parse_fault refuses errors, short and zero for the console, so a
  // parsed plan yields none here.
  carry_out(CallKind::console, ordinal, false);
}

// Every matching fault acts, in plan order, so "write:2:sigint,write:2:EIO" sends the signal and
// still returns EIO. Of several faults that decide the result, the first one wins.
std::optional<CallResult> FaultInjector::carry_out(CallKind kind, long ordinal, bool overall) {
  std::optional<CallResult> result;
  for (const Fault& fault : plan_) {
    if (!matches(fault, kind, ordinal, overall)) continue;
    switch (fault.action) {
      case ActionKind::fail:
      case ActionKind::shorten:
      case ActionKind::zero:
        if (!result) result = CallResult{fault.action, static_cast<int>(fault.argument)};
        break;
      case ActionKind::raise_signal:
        // Sent, not raised: the C library's raise refuses its own signals.
        kill(getpid(), static_cast<int>(fault.argument));
        break;
      case ActionKind::pause:
        pause_until_signal();
        break;
      case ActionKind::pause_after:
        break;  // see call_made()
      case ActionKind::truncate_object:
        // The path is empty until note_object_path is called, so a fault placed earlier in the run
        // is refused instead of being skipped.
        if (object_path_.empty() || ::truncate(object_path_.c_str(), fault.argument) != 0) {
          refuse_plan("cannot truncate the object file");
        }
        break;
      case ActionKind::append_to_object: {
        const int fd = object_path_.empty()
                           ? -1
                           : ::open(object_path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        // The open has no O_CREAT: an object file that is gone ends the run here instead of being
        // made anew.
        if (fd < 0) refuse_plan("cannot append to the object file");
        write_fully(fd, std::string(static_cast<std::size_t>(fault.argument), '\x55'));
        ::close(fd);
        break;
      }
      case ActionKind::remove_directory:
      case ActionKind::move_directory:
      case ActionKind::swap_directory: {
        const std::filesystem::path directory = std::filesystem::path(object_path_).parent_path();
        // Never the working directory itself: that is the test's own.
        if (directory.empty()) {
          refuse_plan("the directory actions need a name with a directory part");
        }
        std::error_code error;
        if (fault.action == ActionKind::remove_directory) {
          std::filesystem::remove_all(directory, error);
        } else if (fault.action == ActionKind::move_directory) {
          std::filesystem::rename(directory, directory.string() + ".moved", error);
        } else {
          // Copied beside it, then moved into its place: what it holds,
          // the run's new file too, is there again, but as other files.
          const std::string copy = directory.string() + ".copy";
          std::filesystem::copy(directory, copy, std::filesystem::copy_options::recursive, error);
          // The original has to leave its name first, because a rename cannot replace a directory
          // that has entries. Each step runs only if the one before it worked, and files the run
          // holds open stay with the ".old" directory.
          if (!error) std::filesystem::rename(directory, directory.string() + ".old", error);
          if (!error) std::filesystem::rename(copy, directory, error);
        }
        if (error) refuse_plan("cannot remove, move or swap the directory");
        break;
      }
    }
  }
  return result;
}

void FaultInjector::pause_until_signal() {
  if (ready_path_.empty()) refuse_plan("pause needs VXPACK_FAULT_READY");
  // Written aside and renamed, so the test never reads half a number.
  const std::string aside = ready_path_ + ".part";
  const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) refuse_plan("cannot create the ready file");
  write_fully(fd, std::to_string(getpid()) + "\n");
  ::close(fd);
  if (::rename(aside.c_str(), ready_path_.c_str()) != 0) refuse_plan("cannot place the ready file");
  // The end signals end the process in their handlers, unless they are
  // held back here (then they stay pending until the call is done, or the
  // run is); a break request is only noted, or held back with them. So a
  // break and any pending signal are looked for between short sleeps.
  const auto signal_came = [] {
    sigset_t pending;
    sigpending(&pending);
    // Blocked signals run no handler and show up only in the pending set, so each number is
    // tested; comparing with 1 also passes over a number for which sigismember returns -1.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      if (sigismember(&pending, signal_number) == 1) return true;
    }
    return runtime::break_requested();
  };
  // At most 3000 rounds of 10 ms. The check comes before each sleep, so a break noted earlier or a
  // signal already pending ends the pause at once, and a sleep cut short by a signal leads
  // straight to the next check. Running out of rounds is no error: the run simply goes on.
  for (int slept_ms = 0; slept_ms < 30000 && !signal_came(); slept_ms += 10) {
    timespec step{0, 10 * 1000 * 1000};
    nanosleep(&step, nullptr);
  }
}

}  // namespace vxpack::faults
