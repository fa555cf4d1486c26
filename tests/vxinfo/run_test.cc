// The vxinfo binary on real files, without a terminal: the report on
// standard output, the errors on standard error, the exit statuses, every
// file looked at whatever the others gave.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "link_file_maker.h"
#include "run_cases.h"
#include "support/subprocess.h"
#include "support/worked_examples.h"

namespace vxpack::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using run_cases_detail::damaged_file;
using run_cases_detail::sound_file;

// A sound file, a damaged one, one that is no link file and a TI-86 file.
void write_mixed_files(const TempDir& dir) {
  write_file(dir / "sound.85g", sound_file());
  write_file(dir / "damaged.85g", damaged_file());
  write_file(dir / "text.85g", "not a link file");
  write_file(dir / "ti86.86p", "**TI86**\x1A\x0A");
}

TEST(VxinfoRun, ExitStatusIsTheWorstOfAllFilesAndEveryFileIsLookedAt) {
  TempDir dir;
  write_mixed_files(dir);
  struct Case {
    std::vector<std::string> files;
    int status;
  };
  const Case cases[] = {
      {{"sound.85g"}, 0},
      {{"sound.85g", "sound.85g"}, 0},
      {{"damaged.85g", "sound.85g"}, 1},
      {{"text.85g"}, 1},
      {{"ti86.86p"}, 1},
      {{"missing.85g", "damaged.85g"}, 66},
      {{"sound.85g", "missing.85g"}, 66},
      {{"."}, 66},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.files));
    const RunResult result = run_vxinfo(c.files, {.directory = dir.path()});
    EXPECT_EQ(result.exit_status, c.status) << result.standard_error;
    // One block per file, in order, whatever the others gave.
    std::size_t at = 0;
    for (const std::string& file : c.files) {
      if (file == "missing.85g" || file == ".") {
        EXPECT_THAT(result.standard_error, HasSubstr("vxinfo: " + file + ": cannot open: "));
        continue;
      }
      at = result.standard_output.find(file + ": ", at);
      ASSERT_NE(at, std::string::npos) << result.standard_output;
      ++at;
    }
  }
}

TEST(VxinfoRun, EachRunCaseGivesItsOutputByteForByte) {
  for (const RunCase& c : run_cases()) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const Snapshot before = prepare_run_case(c, dir.path());
    const RunResult result = run_vxinfo(c.arguments, {.directory = dir.path()});
    expect_run_case_outcome(c, dir.path(), before, result.exit_status, result.standard_output,
                            result.standard_error);
  }
}

TEST(VxinfoRun, QuietPrintsNothingAndGivesTheSameStatus) {
  TempDir dir;
  write_file(dir / "sound.85g", sound_file());
  write_file(dir / "damaged.85g", damaged_file());
  for (const auto& [files, status] : std::vector<std::pair<std::vector<std::string>, int>>{
           {{"sound.85g"}, 0}, {{"sound.85g", "damaged.85g"}, 1}, {{"missing.85g"}, 66}}) {
    std::vector<std::string> arguments = {"-q"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const RunResult result = run_vxinfo(arguments, {.directory = dir.path()});
    EXPECT_EQ(result.exit_status, status);
    EXPECT_EQ(result.standard_output, "");
    // A file that cannot be read is still told, as grep -q does.
    EXPECT_EQ(result.standard_error.empty(), status != 66);
  }
}

TEST(VxinfoRun, ABadCommandLineIs64WithAHint) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{}, "vxinfo: no file given\n"},
      {{"--bogus", "a"}, "vxinfo: unknown option '--bogus'\n"},
      {{"-qz", "a"}, "vxinfo: unknown option '-z'\n"},
      {{"-x", "a", "-C"}, "vxinfo: option '-C' needs a directory\n"},
      {{"--quiet=1", "a"}, "vxinfo: option '--quiet' takes no value\n"},
      {{"--force", "a"}, "vxinfo: --directory and --force go with --extract\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = run_vxinfo(c.arguments);
    EXPECT_EQ(result.exit_status, 64);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, c.message + "Try 'vxinfo --help' for more information.\n");
  }
  const RunResult help = run_vxinfo({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_THAT(help.standard_output, ::testing::StartsWith("Usage: vxinfo [OPTION]... FILE...\n"));
  const RunResult version = run_vxinfo({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_THAT(version.standard_output, ::testing::MatchesRegex("vxinfo [0-9]+\\.[0-9]+\n"));
}

TEST(VxinfoRun, AReportThatCannotBeWrittenIs74) {
  TempDir dir;
  write_file(dir / "sound.85g", sound_file());
  // /dev/full refuses every write with ENOSPC.
  const RunResult result =
      run("/bin/sh", {"-c", std::string("exec \"$0\" sound.85g >/dev/full"), vxinfo_binary()},
          {.directory = dir.path()});
  EXPECT_EQ(result.exit_status, 74);
  EXPECT_EQ(result.standard_error, "vxinfo: cannot write the report to standard output\n");
  const RunResult quiet =
      run("/bin/sh", {"-c", std::string("exec \"$0\" -q sound.85g >/dev/full"), vxinfo_binary()},
          {.directory = dir.path()});
  EXPECT_EQ(quiet.exit_status, 0);
}

TEST(VxinfoRun, ManyFilesGoOutInFewWrites) {
  TempDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 300; ++i) {
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) of
    // "literal" + std::string.
    std::string name = "f";
    name += std::to_string(i);
    name += ".85g";
    files.push_back(name);
    write_file(dir / files.back(), sound_file());
  }
  std::vector<std::string> arguments = {"-e", "trace=write", "-o", (dir / "trace").string(),
                                        vxinfo_binary()};
  arguments.insert(arguments.end(), files.begin(), files.end());
  const RunResult result = run(VXINFO_STRACE, arguments, {.directory = dir.path()});
  if (!std::filesystem::exists(dir / "trace"))
    GTEST_SKIP() << "strace cannot trace here: " << result.standard_error;
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const std::string trace = read_file(dir / "trace");
  // Writes to standard output only: a sanitizer runtime writes on its own.
  std::size_t writes = 0;
  for (std::size_t at = trace.find("write(1,"); at != std::string::npos;
       at = trace.find("\nwrite(1,", at + 1)) {
    ++writes;
  }
  // About 45 KiB of report: a handful of 16 KiB buffers, not a write per line.
  EXPECT_LE(writes, 5) << trace.substr(0, 2000);
  EXPECT_GE(result.standard_output.size(), 300 * 100u);
}

TEST(VxinfoRun, AFileLargerThanAnyLinkFileIsRefusedUnread) {
  TempDir dir;
  {
    write_file(dir / "huge.85g", sound_file());
    // A sparse gigabyte: read whole, it would take a while; it is not.
    ASSERT_EQ(truncate((dir / "huge.85g").c_str(), 1ll << 30), 0);
  }
  const RunResult result = run_vxinfo({"huge.85g"}, {.directory = dir.path()});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output,
            "huge.85g: not a TI-85 link file\n"
            "  offset 65592: file runs past 65592 bytes, the most a TI-85 link file holds\n");
}

TEST(VxinfoRun, ClosedStandardStreamsNeverReachAFile) {
  // A closed standard output would be the next file opened: the object
  // being extracted would take in the report.
  TempDir dir;
  write_file(dir / "demo.85g", sound_file());
  std::filesystem::create_directory(dir / "out");
  const RunResult result =
      run("/bin/sh",
          {"-c", std::string("\"$0\" -x -C out demo.85g <&- >&- 2>&-; echo $?"), vxinfo_binary()},
          {.directory = dir.path()});
  EXPECT_EQ(result.standard_output, "0\n");
  EXPECT_EQ(read_file(dir / "out" / "demo.obj"), worked_examples()[0].object);
}

TEST(VxinfoRun, AReportOnAFullNonBlockingStandardOutputWaitsUntilItCanBeWritten) {
  TempDir dir;
  write_file(dir / "sound.85g", sound_file());
  const RunResult whole = run_vxinfo({"sound.85g"}, {.directory = dir.path()});
  ASSERT_EQ(whole.exit_status, 0);
  HeldRun held({vxinfo_binary(), "sound.85g"}, dir.path(), HeldRun::Stream::output, true);
  // The report has met the full pipe: vxinfo waits for room, or (had it
  // given up) has ended.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!held.ended() && !held.waits_in(SYS_ppoll)
#ifdef SYS_poll
         && !held.waits_in(SYS_poll)
#endif
  ) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "vxinfo never met the full pipe";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(held.drain(), whole.standard_output);
  EXPECT_EQ(held.wait().exit_status, 0);
}

}  // namespace
}  // namespace vxpack::testing
