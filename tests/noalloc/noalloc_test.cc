// vxpack makes no heap allocation while it runs: from main to the exit,
// whichever way the run ends; and it starts without the stream library. Counted by an LD_PRELOAD
// interposer in a dynamically linked build of the same code; the counter itself is shown to see
// every kind of allocation first.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/console_text.h"
#include "support/failure_cases.h"
#include "support/mounts.h"
#include "support/objects.h"
#include "support/run_contract.h"
#include "support/subprocess.h"
#include "vxinfo/link_file_maker.h"

namespace vxpack::testing {
namespace {

struct Allocations {
  unsigned long count = 0;
  unsigned long long bytes = 0;
};

// The counter's report, or nullopt when it wrote none (then it never saw the
// program's main, and the run proves nothing).
std::optional<Allocations> read_report(const std::filesystem::path& path) {
  std::ifstream in(path);
  Allocations found;
  if (!(in >> found.count >> found.bytes)) return std::nullopt;
  return found;
}

RunResult run_counted(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory, const std::filesystem::path& report,
                      const std::string& input = "", long long file_size_limit = -1) {
  RunOptions options;
  options.directory = directory;
  options.file_size_limit = file_size_limit;
  options.environment = {std::string("LD_PRELOAD=") + ALLOCATION_COUNTER,
                         "VXPACK_ALLOCATION_REPORT=" + report.string()};
  options.standard_input = input;
  return run(program, arguments, options);
}

constexpr std::size_t kLargestObjectBeside(std::size_t name_length) { return 65521 - name_length; }

TEST(AllocationCounter, SeesEveryKindOfAllocationOnEveryWayOut) {
  struct Case {
    std::vector<std::string> allocations;
    std::string ending;
  };
  const Case cases[] = {
      {{"malloc"}, "return"},
      {{"calloc", "realloc"}, "exit"},
      {{"new", "new[]", "posix_memalign"}, "_exit"},
      {{"aligned_alloc", "strdup", "malloc", "new"}, "return"},
      {{}, "exit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ending by " + c.ending + " after " + std::to_string(c.allocations.size()) +
                 " allocations");
    TempDir dir;
    std::vector<std::string> arguments = c.allocations;
    arguments.push_back(c.ending);
    const RunResult result = run_counted(ALLOCATING_PROGRAM, arguments, dir.path(), dir / "report");
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    const auto report = read_report(dir / "report");
    ASSERT_TRUE(report) << "the counter wrote no report";
    EXPECT_EQ(report->count, c.allocations.size());
  }
}

TEST(ConversionAllocations, NoneFromMainToExitInARunThatSucceeds) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::optional<std::string> object;             // NAME.obj, when there is one
    std::optional<std::string> existing;           // NAME.85g before the run
    std::optional<std::size_t> group_file_length;  // when a group file results
  };
  const Case cases[] = {
      {.what = "a one-byte object, no keyword",
       .arguments = {"demo"},
       .object = object_of_size(1),
       .group_file_length = group_file_length(4, 1)},
      {.what = "three blocks, vx start end",
       .arguments = {"demo", "vx", "start", "end"},
       .object = object_of_size(5000),
       .group_file_length = group_file_length(4, 5000)},
      {.what = "the largest object as a library, replacing an older group file",
       .arguments = {"big", "lib"},
       .object = object_of_size(kLargestObjectBeside(3)),
       .existing = "older contents",
       .group_file_length = group_file_length(3, kLargestObjectBeside(3))},
      // Decoded whole into the run's own storage, then packed.
      {.what = "an Intel HEX text of the largest image beside the name",
       .arguments = {"hex", "vx"},
       .object = intel_hex_of(object_of_size(kLargestObjectBeside(3)), 0x9D95),
       .group_file_length = group_file_length(3, kLargestObjectBeside(3))},
      {.what = "the usage screen", .arguments = {}},
      {.what = "the help", .arguments = {"--help"}},
      {.what = "the version", .arguments = {"--version"}},
      // The note after "Done." on the words that changed nothing.
      {.what = "words that change nothing",
       .arguments = {"demo", "VX", "lib", "a", "b", "c"},
       .object = object_of_size(300),
       .group_file_length = group_file_length(4, 300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string name = c.arguments.empty() ? "demo" : c.arguments.front();
    if (c.object) write_file(dir / (name + ".obj"), *c.object);
    if (c.existing) write_file(dir / (name + ".85g"), *c.existing);

    const RunResult result = run_counted(VXPACK_DYNAMIC, c.arguments, dir.path(), dir / "report");
    const auto report = read_report(dir / "report");

    // The run took the path it was meant to.
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    if (c.group_file_length) {
      EXPECT_EQ(std::filesystem::file_size(dir / (name + ".85g")), *c.group_file_length);
    }
    ASSERT_TRUE(report) << "the counter wrote no report";
    EXPECT_EQ(report->count, 0u) << report->bytes << " bytes allocated";
  }
}

// Every case of the table of failures but those that run as another user:
// the counter and the dynamic build lie in the build tree, which that user
// may not reach.
TEST(ConversionAllocations, NoneFromMainToExitInARunThatFails) {
  int tried = 0;
  for (const FailureRun& failure_run : one_run_of_each_case()) {
    const FailureCase& failure = failure_run.failure;
    if (failure.unprivileged) continue;
    SCOPED_TRACE(failure.label);
    TempDir dir, report_dir;
    arrange_failure_run(failure_run, dir.path());

    const RunResult result = run_counted(VXPACK_DYNAMIC, {failure.base_name}, dir.path(),
                                         report_dir / "report", "", failure.file_size_limit);
    const auto report = read_report(report_dir / "report");

    // The run took the path it was meant to.
    EXPECT_EQ(result.exit_status, failure.exit_status) << result.standard_error;
    EXPECT_EQ(result.standard_output, expected_standard_output(failure));
    EXPECT_EQ(console_lines(result.standard_error), expected_console(failure));
    ASSERT_TRUE(report) << "the counter wrote no report";
    EXPECT_EQ(report->count, 0u) << report->bytes << " bytes allocated";
    ++tried;
  }
  EXPECT_GT(tried, 0);
}

// A group file written in place keeps its old content in fixed storage: a
// run that completes it and one that puts the old bytes back allocate
// nothing either. The file is mounted on its own, which needs root.
TEST(ConversionAllocations, NoneWhenTheGroupFileIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount the group file on its own";
  if (const std::string why = enter_private_mount_namespace(); !why.empty()) GTEST_SKIP() << why;
  const std::pair<std::string, int> kObjects[] = {{make_object("PLACE", 3000), 0},
                                                  {"no zero byte", 100}};
  for (const auto& [object, status] : kObjects) {
    SCOPED_TRACE("status " + std::to_string(status));
    TempDir dir, report_dir;
    write_file(dir / "prog.obj", object);
    write_file(dir / "elsewhere", older_group_file());
    write_file(dir / "prog.85g", "");
    Mount bound;
    ASSERT_TRUE(bound.bind(dir / "elsewhere", dir / "prog.85g")) << bound.problem();

    const RunResult result =
        run_counted(VXPACK_DYNAMIC, {"prog"}, dir.path(), report_dir / "report");
    const auto report = read_report(report_dir / "report");

    EXPECT_EQ(result.exit_status, status) << result.standard_error;
    if (status != 0) {
      EXPECT_EQ(read_file(dir / "prog.85g"), older_group_file());
    }
    ASSERT_TRUE(report) << "the counter wrote no report";
    EXPECT_EQ(report->count, 0u) << report->bytes << " bytes allocated";
  }
}

// The Intel HEX decoder, messages included, on a sound text and on faults.
TEST(IntelHexAllocations, NoneWhileDecodingOrRefusing) {
  std::string program;
  for (int record = 0; record < 2000; ++record) program += ":0100000000FF\r\n";
  struct Case {
    const char* what;
    std::string text;
    int exit_status;
    std::string output;
  };
  const Case cases[] = {
      {"a sound text", ":020000021000EC\r\n:04FFFC0001020304F7\r\n:00000001FF\r\n", 0, "4 bytes"},
      {"the same address again and again", program, 1,
       "Intel HEX line 2: address 0x0000 written twice"},
      {"a bad checksum", ":0100000000FE\n", 1, "Intel HEX line 1: checksum 0xFE, should be 0xFF"},
      {"a bad character", "\n\n:01G", 1, "Intel HEX line 3: bad character 'G' in column 4"},
      {"no end-of-file record", ":0100000000FF\n", 1, "Intel HEX line 1: no end-of-file record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "prog.hex", c.text);

    const RunResult result =
        run_counted(INTEL_HEX_PROGRAM, {"prog.hex"}, dir.path(), dir / "report");
    const auto report = read_report(dir / "report");

    EXPECT_EQ(result.exit_status, c.exit_status) << result.standard_error;
    EXPECT_EQ(result.standard_output, c.output);
    ASSERT_TRUE(report) << "the counter wrote no report";
    EXPECT_EQ(report->count, 0u) << report->bytes << " bytes allocated";
  }
}

// The terminal console (cursor addressing, terminal modes, the key wait) in
// a pseudo-terminal that script(1) provides.
TEST(ConversionAllocations, NoneOnATerminal) {
  const std::string script = "/usr/bin/script";
  ASSERT_TRUE(std::filesystem::exists(script)) << "script(1) from util-linux is needed";
  struct Case {
    const char* what;
    std::string arguments;
    std::string keys;
    std::string_view last_text;
  };
  const Case cases[] = {
      {"a conversion", "demo vx", "", kDone},
      {"a conversion of an Intel HEX text", "text", "", kDone},
      {"the usage screen, a key pressed at the pause", "", "x", "Veltrix enhanced."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "demo.obj", object_of_size(3000));
    write_file(dir / "text.obj", intel_hex_of(object_of_size(3000)));
    const std::filesystem::path report = dir / "report";
    const std::string command = "env LD_PRELOAD='" + std::string(ALLOCATION_COUNTER) +
                                "' VXPACK_ALLOCATION_REPORT='" + report.string() +
                                "' TERM=xterm '" + VXPACK_DYNAMIC + "' " + c.arguments;
    RunOptions options;
    options.directory = dir.path();
    options.standard_input = c.keys;
    const RunResult result = run(script, {"-qec", command, "/dev/null"}, options);

    ASSERT_EQ(result.exit_status, 0) << result.standard_output;
    // Cursor addressing shows that the terminal console did the writing.
    EXPECT_NE(result.standard_output.find("\x1b["), std::string::npos);
    EXPECT_NE(result.standard_output.find(c.last_text), std::string::npos)
        << result.standard_output;
    const auto allocations = read_report(report);
    ASSERT_TRUE(allocations) << "the counter wrote no report";
    EXPECT_EQ(allocations->count, 0u) << allocations->bytes << " bytes allocated";
  }
}

// vxinfo too: many files in one run, extraction, every error and the help.
TEST(VxinfoAllocations, NoneFromMainToExitWhateverTheOutcome) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int exit_status;
  };
  const Case cases[] = {
      {"a sound file, a damaged one, no link file, a missing one",
       {"demo.85g", "bad.85g", "demo.obj", "missing"},
       66},
      {"the same files quietly", {"-q", "demo.85g", "bad.85g", "demo.obj"}, 1},
      {"padding, bytes after the checksum, a cut file and a backup",
       {"padded.85g", "saved.85g", "cut.85g", "memory.85b"},
       1},
      {"extraction, forced over an older file", {"-xf", "-C", "out", "demo.85g", "bad.85g"}, 1},
      {"extraction refused over an existing file", {"-x", "-C", "out", "demo.85g"}, 73},
      {"a bad command line", {"--bogus"}, 64},
      {"the help", {"--help"}, 0},
  };
  TempDir dir;
  write_file(dir / "demo.obj", object_of_size(5000));
  ASSERT_EQ(run_vxpack({"demo", "vx"}, {.directory = dir.path()}).exit_status, 0);
  std::string damaged = read_file(dir / "demo.85g");
  damaged[100] = static_cast<char>(damaged[100] + 1);
  write_file(dir / "bad.85g", damaged);
  std::string padded = read_file(dir / "demo.85g");
  write_file(dir / "saved.85g", padded + "more");
  write_file(dir / "cut.85g", padded.substr(0, 300));
  padded.resize((padded.size() + 127) / 128 * 128, '\x1A');
  write_file(dir / "padded.85g", padded);
  write_file(dir / "memory.85b", make_backup({{"abc", "de", ""}, 0x1234, true}).bytes);
  std::filesystem::create_directory(dir / "out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path report = dir / "report";
    std::filesystem::remove(report);
    const RunResult result = run_counted(VXINFO_DYNAMIC, c.arguments, dir.path(), report);
    ASSERT_EQ(result.exit_status, c.exit_status) << result.standard_error;
    const auto allocations = read_report(report);
    ASSERT_TRUE(allocations) << "the counter wrote no report";
    EXPECT_EQ(allocations->count, 0u) << allocations->bytes << " bytes allocated";
  }
  // The forced extraction of the damaged file came last: its object stands,
  // beside the one of the same run's sound file.
  EXPECT_TRUE(read_file(dir / "out" / "demo-2.obj") ==
              damaged.substr(55 + 6 + 4 + 2 + 2 + 3, 5000));
}

// The standard streams' start-up (std::ios_base::Init) runs before main in
// every program that links it in, with its locale set-up: the shipped
// binary has none of it.
TEST(ShippedBinary, LinksNoStreamStartUp) {
  struct Case {
    const char* what;
    std::string binary;
    bool streams;
  };
  const Case cases[] = {
      {"vxpack", vxpack_binary(), false},
      {"vxinfo", vxinfo_binary(), false},
      {"a program that writes to std::cout", STREAM_PROGRAM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult symbols = run("/usr/bin/nm", {c.binary});
    ASSERT_EQ(symbols.exit_status, 0) << symbols.standard_error;
    // A binary without its symbol table would pass for free.
    ASSERT_NE(symbols.standard_output.find(" main\n"), std::string::npos);
    const bool found = symbols.standard_output.find("_ZNSt8ios_base4Init") != std::string::npos;
    EXPECT_EQ(found, c.streams);
  }
}

}  // namespace
}  // namespace vxpack::testing
