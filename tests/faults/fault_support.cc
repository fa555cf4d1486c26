/*
 * Prepares a directory for a run, starts a binary in it and judges what the run left. A Scene
 * writes the object and the older group file, and its run methods meet in run_in_scene, which
 * starts the binary plainly or without privileges. The trace of such a run goes through read_trace
 * to places_of, which lays it beside the contract's list of calls and gives each entry a Place.
 * check_outcome compares a run's exit, texts and files with an Expected, taking the texts from
 * report_for, reason_for and done_and_notes.
 */
#include "faults/fault_support.h"

#include "convert/failure_reasons.h"
#include "support/console_text.h"
#include "support/group_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace vxpack::faults {

const char* faulty_binary() { return VXPACK_FAULTY_BINARY; }

// A missing or unreadable file gives an empty trace, because the first getline already fails; the
// caller has to tell that from a run that made no calls.
std::vector<TraceEntry> read_trace(const std::filesystem::path& path) {
  std::vector<TraceEntry> trace;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    TraceEntry entry;
    // The four fields are split at white space, so "console 4 text 12" becomes kind console,
    // ordinal 4, detail text and 12 bytes. A line that lacks a field, such as one cut short, is
    // dropped without a word.
    if (fields >> entry.kind >> entry.ordinal >> entry.detail >> entry.bytes) {
      trace.push_back(entry);
    }
  }
  return trace;
}

// The initialisers rely on the order of the members in the class: root_dir_ has to exist before
// root_ is taken from it, and root_ before work_.
Scene::Scene(const std::string& object_bytes, const std::string& name, testing::Writing writing)
    : root_(root_dir_.path()), work_(root_ / "work"), name_(name), writing_(writing) {
  namespace fs = std::filesystem;
  // This makes work_ itself as well. For "prog" the parent path is empty and just work_ is
  // created; for "sub/prog" it is work_/sub, without which the two files could not be written.
  fs::create_directories(work_ / fs::path(name).parent_path());
  testing::write_file(work_ / (name + ".obj"), object_bytes);
  testing::write_file(group_path(), older_group_file());
  // The permissions change last, since the files could not be created in a directory that is
  // already 0555. With 0666 on the group file and no write permission on its directory, a user
  // without privileges can write the file but cannot create or rename anything beside it.
  if (writing == testing::Writing::in_place) {
    fs::permissions(group_path(), fs::perms(0666));
    fs::permissions(group_path().parent_path(), fs::perms(0555));
  }
}

// writing_ keeps its default, replacing, so these scenes run the binary directly and not through
// the unprivileged runner.
Scene::Scene(const testing::FailureRun& failure_run)
    : root_(root_dir_.path()), work_(root_ / "work"), name_(failure_run.failure.base_name) {
  std::filesystem::create_directories(work_);
  testing::arrange_failure_run(failure_run, work_);
  const std::string& owned = failure_run.failure.owned_by_runner;
  // An empty name means that nothing changes hands. Without the test, work_ / "" would name the
  // work directory itself.
  if (!owned.empty()) testing::give_to_unprivileged_user(work_ / owned);
}

std::vector<std::string> Scene::fault_environment(const std::string& plan) const {
  return {"VXPACK_FAULT=" + plan, "VXPACK_FAULT_TRACE=" + trace_path().string(),
          "VXPACK_FAULT_READY=" + ready_path().string()};
}

RunResult Scene::run_faulty(const std::string& plan, std::vector<std::string> more_arguments,
                            testing::RunOptions options) const {
  // The loop runs over a temporary vector that lives until the loop ends, so its strings may be
  // moved out. They go after the caller's own entries, and options is a copy, so the caller's
  // object stays as it was.
  for (std::string& entry : fault_environment(plan)) {
    options.environment.push_back(std::move(entry));
  }
  std::vector<std::string> arguments{name_};
  arguments.insert(arguments.end(), more_arguments.begin(), more_arguments.end());
  return run_in_scene(faulty_binary(), arguments, std::move(options));
}

RunResult Scene::run_product(testing::RunOptions options) const {
  return run_in_scene(testing::vxpack_binary(), {name_}, std::move(options));
}

RunResult Scene::run_in_scene(const char* binary, const std::vector<std::string>& arguments,
                              testing::RunOptions options) const {
  // This replaces any directory the caller set, as the base name in the arguments is relative to
  // work_.
  options.directory = work_;
  if (writing_ == testing::Writing::replacing) return testing::run(binary, arguments, options);
  // One copy of each binary for all scenes, where nobody can reach it.
  static const testing::UnprivilegedRunner faulty(faulty_binary());
  // Both runners are made on the first in-place run, whichever binary it wants. Initialising a
  // local static is thread-safe, so scenes on several threads may get here together.
  static const testing::UnprivilegedRunner product(testing::vxpack_binary());
  // Going through string_view compares the text of the paths, where two bare pointers would be
  // compared by address. Any path other than the faulty binary's gets the product runner.
  const testing::UnprivilegedRunner& runner =
      std::string_view(binary) == faulty_binary() ? faulty : product;
  return runner.run(arguments, options);
}

std::optional<std::string> Scene::group_file() const {
  // A missing file gives nullopt and an empty one gives "", so a test can tell the two apart.
  if (!std::filesystem::exists(group_path())) return std::nullopt;
  return testing::read_file(group_path());
}

std::vector<std::string> Scene::expected_listing() const {
  // The top entry of each file's path: with a directory part, just it.
  std::vector<std::string> names;
  for (const std::string suffix : {".85g", ".obj"}) {
    names.push_back(std::filesystem::path(name_ + suffix).begin()->string());
  }
  // For "prog" the names are prog.85g and prog.obj; for "sub/prog" both are "sub" and become one.
  // Sorting comes first because std::unique removes equal neighbours only.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

namespace {

// One call the run is to make next, with its place.
struct Awaited {
  // Points into the vector given to awaited_calls, which must outlive this and must not grow
  // meanwhile; places_of keeps it as `contract`.
  const testing::RunCall* call;
  // The block number from 0, or 0 for a call that does not repeat per block.
  int detail;
};

// The run's calls on `input`, each call that repeats per block once for
// each of its blocks.
std::vector<Awaited> awaited_calls(const std::vector<testing::RunCall>& all,
                                   const testing::RunInput& input) {
  std::vector<Awaited> calls;
  for (std::size_t at = 0; at < std::size(all); ++at) {
    const testing::Blocks blocks = testing::blocks_of(all[at].repetition);
    if (blocks == testing::Blocks::none) {
      calls.push_back({&all[at], 0});
      continue;
    }
    // The calls of one block follow each other: a group repeats together.
    std::size_t end = at;
    while (end < std::size(all) && testing::blocks_of(all[end].repetition) == blocks) ++end;
    // Calls A, C, D, where C and D repeat over two blocks, come out as A, C0, D0, C1, D1. With a
    // count of 0 the whole group is left out.
    for (std::uint64_t block = 0; block < testing::count_of(blocks, input); ++block) {
      for (std::size_t in_block = at; in_block < end; ++in_block) {
        calls.push_back({&all[in_block], static_cast<int>(block)});
      }
    }
    // The loop's own ++at then moves to `end`, the first call after the group. `end` is at least
    // at + 1, because the call at `at` belongs to its own group.
    at = end - 1;
  }
  return calls;
}

// The ordinal and the byte count are not compared, so a short transfer still matches its call.
bool is_call(const TraceEntry& entry, const testing::RunCall& call) {
  return entry.kind == call.call && entry.detail == call.file;
}

std::string describe(const testing::RunCall& call, int detail) {
  std::string text = std::string(call.call) + " " + std::string(call.file);
  if (call.phase == testing::Phase::checked || call.phase == testing::Phase::committing ||
      call.phase == testing::Phase::settling) {
    text += " (site " + std::to_string(static_cast<int>(call.site)) + ", detail " +
            std::to_string(detail) + ")";
  }
  return text;
}

// The two console steps do not come from here: places_of chooses them by whether the commit has
// been passed.
Step step_of(testing::Phase phase) {
  switch (phase) {
    case testing::Phase::opening:
      return Step::opening;
    case testing::Phase::creating:
      return Step::creating;
    case testing::Phase::checked:
      return Step::checked;
    case testing::Phase::committing:
      return Step::committing;
    case testing::Phase::settling:
      return Step::settling;
    case testing::Phase::releasing:
      return Step::releasing;
  }
  return Step::checked;
}

}  // namespace

// `next` indexes the first awaited call not yet matched. Each trace entry adds exactly one Place
// or ends the walk with nullopt, so in a returned vector the place at index i belongs to trace
// entry i.
std::optional<std::vector<Place>> places_of(const std::vector<TraceEntry>& trace,
                                            const testing::RunInput& input, std::string& problem,
                                            bool* made_every_call, testing::Writing writing) {
  const std::vector<testing::RunCall> contract = testing::run_calls_of(writing, input);
  const std::vector<Awaited> awaited = awaited_calls(contract, input);
  std::vector<Place> places;
  std::size_t next = 0;
  bool committed = false;
  for (std::size_t at = 0; at < trace.size(); ++at) {
    const TraceEntry& entry = trace[at];
    // Console operations are not in the contract, so they use up no awaited call and may stand
    // anywhere between two calls.
    if (entry.is_console()) {
      places.push_back({.step = committed ? Step::after_commit : Step::before_commit});
      continue;
    }
    // The look beside a missing object follows its failed open, and ends
    // the run as that open's failure does.
    const auto& looking_beside = testing::run_calls::kLookingBesideTheObject;
    // `next` is 1 while the first awaited call alone has been matched, so the same call later in
    // the run is not taken for this look. `next` stays where it is, since the look is not one of
    // the awaited calls.
    if (const auto beside =
            std::find_if(std::begin(looking_beside), std::end(looking_beside),
                         [&](const testing::RunCall& call) { return is_call(entry, call); });
        next == 1 && beside != std::end(looking_beside)) {
      places.push_back(
          {.step = step_of(beside->phase), .transfer = beside->transfer, .call = beside->call});
      continue;
    }
    // The call awaited next, else the last one again, where it is made
    // again when it comes short: a clean run's reads and writes never do,
    // and the head's read may be followed by a read of the text.
    const Awaited* match = nullptr;
    // The awaited call is tried before a repeat. Where two blocks await the same call one after
    // the other, the second entry therefore goes to block 1 and not to block 0 again.
    if (next < awaited.size() && is_call(entry, *awaited[next].call)) {
      match = &awaited[next++];
    } else if (next > 0 && testing::is_made_again_when_short(awaited[next - 1].call->repetition) &&
               is_call(entry, *awaited[next - 1].call)) {
      // `next` does not move, so the same call may be made again any number of times, and each
      // repeat gets the same site and detail.
      match = &awaited[next - 1];
    } else {
      // The entry number counts from 1 and includes console entries, so it is the position in
      // `trace`, not the call's ordinal.
      problem = "entry " + std::to_string(at + 1) + " of the trace is the call " + entry.kind +
                " " + entry.detail + ", where the run's contract awaits " +
                (next < awaited.size() ? describe(*awaited[next].call, awaited[next].detail)
                                       : std::string("no further call")) +
                ": the run's calls have changed, so tests/support/run_contract.h and the "
                "manual page's table of check sites must say how";
      return std::nullopt;
    }
    places.push_back({.step = step_of(match->call->phase),
                      .report = {match->call->site, match->detail},
                      .transfer = match->call->transfer,
                      .call = match->call->call});
    // Written in place, the run commits without a call of its own: what
    // comes after the group file's close comes after the commit.
    committed = committed || match->call->phase == testing::Phase::committing ||
                match->call->phase == testing::Phase::settling ||
                match->call->phase == testing::Phase::releasing;
  }
  // A trace that stops short is still a success here and its places are returned. Without the
  // pointer the caller is not told, and `problem` is left alone.
  if (made_every_call != nullptr) {
    *made_every_call = next == awaited.size();
    if (!*made_every_call) {
      problem = "the trace ends after " + std::to_string(trace.size()) +
                " entries, where the run's contract awaits " +
                describe(*awaited[next].call, awaited[next].detail);
    }
  }
  return places;
}

int expected_code(int system_error, Transfer transfer) {
  // The manual page's table: the code a system error is reported with.
  struct Row {
    int error;
    int code;
  };
  static const Row kRows[] = {
      {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EILSEQ, 3},   {ELOOP, 3},
      {EMFILE, 4},  {ENFILE, 4},  {EACCES, 5},       {EPERM, 5},    {EISDIR, 5},
      {ETXTBSY, 5}, {EBADF, 6},   {ENOSPC, 101},     {EFBIG, 101},  {EDQUOT, 101},
      {EROFS, 150}, {ENXIO, 152}, {ENODEV, 152},     {ESPIPE, 156},
  };
  // EIO has no row because its code depends on the transfer: 161 for reading, 160 for writing and
  // 162 otherwise. An error found nowhere here also gives 162.
  for (const Row& row : kRows) {
    if (row.error == system_error) return row.code;
  }
  if (system_error == EIO) {
    return transfer == Transfer::reading ? 161 : transfer == Transfer::writing ? 160 : 162;
  }
  return 162;
}

// `committed` counts for a killed run and a failure stop; for the other kinds it is ignored.
bool leaves_new_file(const Expected& expected) {
  return expected.kind == Expected::done ||
         ((expected.kind == Expected::killed || expected.kind == Expected::failure_stop) &&
          expected.committed);
}

std::string report_for(const Expected& expected) {
  return testing::runtime_error_report(expected.code, expected.place);
}

std::string reason_for(const Expected& expected, const std::string& base_name) {
  // The program's own line for the failure expected: these tests check where
  // it stands and what the run gave it; its words are the unit tests' to
  // check (tests/unit/failure_reasons_test.cc).
  switch (expected.kind) {
    case Expected::cannot_open:
      return std::string(convert::open_failure_reason(base_name, expected.system_error).view());
    case Expected::cannot_create:
      return std::string(convert::create_failure_reason(base_name, expected.system_error,
                                                        expected.directory_refused
                                                            ? runtime::CreateSubject::directory
                                                            : runtime::CreateSubject::target)
                             .view());
    case Expected::failure_stop:
      // After the commit the line depends on the code alone; the place is used only for a stop
      // before it.
      if (expected.committed) {
        return std::string(convert::unflushed_commit_reason(base_name, expected.code).view());
      }
      // The site passes from the tests' enum to the program's by its number, so both must number
      // the check sites alike.
      return std::string(
          convert::failure_stop_reason(base_name, expected.code,
                                       static_cast<convert::CheckSite>(expected.place.site),
                                       convert::ObjectForm::raw)
              .view());
    // The kinds without a line of this sort get an empty string; check_outcome does not ask for
    // theirs.
    default:
      return "";
  }
}

namespace {

// The size is tested first because the subtraction is unsigned and would wrap round for a text
// shorter than `end`.
bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// The notes are worked out from the object field inside `reference`, so `reference` has to be a
// readable group file.
std::vector<std::string> done_and_notes(const std::string& reference) {
  std::vector<std::string> lines{std::string(testing::kDone)};
  for (const std::string& note :
       testing::title_notes_of(testing::read_group_file(reference).fields.object)) {
    lines.push_back(note);
  }
  return lines;
}

bool check_outcome(const std::string& label, const Expected& expected, const Outcome& outcome,
                   const std::string& reference, const std::vector<std::string>& scene_listing) {
  const RunResult& result = outcome.result;
  // A passing EXPECT adds no part result, so a higher count at the end means that a check failed
  // here. The count belongs to the whole running test: this needs a current test, and no other
  // thread may record results in it meanwhile.
  const int failures_before =
      ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  const std::string& old = older_group_file();
  const bool new_file_expected = leaves_new_file(expected);

  SCOPED_TRACE(label);
  const std::string name(Scene::kUsualName);
  if (expected.kind == Expected::killed) {
    EXPECT_EQ(result.signal, expected.signal) << "exit status " << result.exit_status;
  } else {
    EXPECT_EQ(result.signal, 0);
  }
  switch (expected.kind) {
    case Expected::done:
      EXPECT_EQ(result.exit_status, 0);
      // Only the end is compared, as a run that succeeds may print other console text before it.
      EXPECT_TRUE(ends_with(result.standard_error, testing::plain_text(done_and_notes(reference))))
          << result.standard_error;
      EXPECT_EQ(result.standard_output, "");
      break;
    case Expected::cannot_open:
      EXPECT_EQ(result.exit_status, 66);
      // For an open or create failure the whole of standard error must match, so any extra console
      // text fails the check.
      EXPECT_EQ(result.standard_error, testing::plain_text({std::string(testing::kCannotOpen),
                                                            reason_for(expected, name)}));
      EXPECT_EQ(result.standard_output, "");
      break;
    case Expected::cannot_create:
      EXPECT_EQ(result.exit_status, 73);
      EXPECT_EQ(result.standard_error, testing::plain_text({std::string(testing::kCannotCreate),
                                                            reason_for(expected, name)}));
      EXPECT_EQ(result.standard_output, "");
      break;
    case Expected::failure_stop:
      EXPECT_EQ(result.exit_status, expected.code);
      // The report goes to standard output and the console text to standard error, so each stream
      // is checked by itself.
      EXPECT_EQ(result.standard_output, report_for(expected));
      EXPECT_EQ(result.standard_error.find(testing::kDone), std::string::npos)
          << result.standard_error;
      EXPECT_TRUE(ends_with(result.standard_error, reason_for(expected, name) + "\n"))
          << result.standard_error;
      break;
    case Expected::break_stop:
      EXPECT_EQ(result.exit_status, 255);
      EXPECT_TRUE(ends_with(result.standard_error, "^C\n")) << result.standard_error;
      EXPECT_EQ(result.standard_output, "");
      break;
    case Expected::killed:
      EXPECT_EQ(result.standard_output, "");
      break;
  }
  // The file is an optional, and nullopt equals no string, so a missing group file fails in either
  // branch. Comparing inside EXPECT_TRUE keeps the files' bytes out of the failure message.
  if (new_file_expected) {
    EXPECT_TRUE(outcome.group_file == reference)
        << "the group file is not the one a clean run writes";
  } else {
    EXPECT_TRUE(outcome.group_file == old) << "the older group file was not kept byte for byte";
  }
  EXPECT_EQ(outcome.listing, scene_listing) << "something was left behind";
  const int failures_after =
      ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  return failures_after == failures_before;
}

void run_in_parallel(const std::vector<std::function<void()>>& jobs) {
  // hardware_concurrency may return 0 when it cannot tell, and the clamp turns that into one
  // worker; a machine with 16 gives 4.
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned worker = 0; worker < workers; ++worker) {
    threads.emplace_back([&] {
      // The atomic increment hands each index to one worker. With 3 jobs and 4 workers, whoever
      // draws 3 or more leaves. Jobs run in no fixed order and must not throw, since an exception
      // leaving a thread ends the process.
      for (std::size_t at = next++; at < jobs.size(); at = next++) jobs[at]();
    });
  }
  // The workers use `jobs` and `next` by reference, so all must be joined before this returns.
  for (std::thread& thread : threads) thread.join();
}

}  // namespace vxpack::faults
