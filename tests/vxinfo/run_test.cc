// The vxinfo binary on real files, without a terminal: the report on
// standard output, the errors on standard error, the exit statuses, every
// file looked at whatever the others gave.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "link_file_maker.h"
#include "run_cases.h"
#include "support/console_text.h"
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
        EXPECT_THAT(result.standard_error,
                    HasSubstr(vxinfo_cannot_open(file, file == "." ? EISDIR : ENOENT) + "\n"));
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
  // Its name and version, then vxpack's copyright and licence lines.
  const RunResult vxpack_version = run_vxpack({"--version"});
  const std::size_t first_line = version.standard_output.find('\n') + 1;
  EXPECT_THAT(version.standard_output.substr(0, first_line),
              ::testing::MatchesRegex("vxinfo [0-9]+\\.[0-9]+\n"));
  EXPECT_EQ(version.standard_output.substr(first_line),
            vxpack_version.standard_output.substr(vxpack_version.standard_output.find('\n') + 1));
  EXPECT_THAT(version.standard_output, HasSubstr("MIT License"));
}

TEST(VxinfoRun, ControlsInTheNamesTypedAreEscaped) {
  // 0x9B is CSI to an 8-bit terminal, C2 9B to a UTF-8 one; a UTF-8
  // letter whose bytes run into that range is text.
  TempDir dir;
  const std::string names[] = {"\x1B[31mx\x9B.85g", "x\xC2\x9B.85g", "\xC5\x82\xC3\x9B.85g"};
  for (const std::string& name : names) write_file(dir / name, sound_file());
  std::filesystem::create_directory(dir /
                                    "\x9B"
                                    "dir");
  const RunResult listed = run_vxinfo({names[0], names[1], names[2]}, {.directory = dir.path()});
  EXPECT_EQ(listed.exit_status, 0) << listed.standard_error;
  const std::string listing(run_cases_detail::kSoundBlock.substr(9));
  EXPECT_EQ(listed.standard_output, "\\x1B[31mx\\x9B.85g" + listing + "x\\xC2\\x9B.85g" + listing +
                                        "\xC5\x82\xC3\x9B.85g" + listing);
  const RunResult extracted = run_vxinfo({"-x", "-C",
                                          "\x9B"
                                          "dir",
                                          names[0]},
                                         {.directory = dir.path()});
  EXPECT_EQ(extracted.exit_status, 0) << extracted.standard_error;
  EXPECT_THAT(extracted.standard_output,
              HasSubstr("    wrote \\x9Bdir/demo.obj (a path no command can carry), packed again "
                        "by: vxpack demo\n"));
  EXPECT_EQ(extracted.standard_output.find('\x9B'), std::string::npos);
  const RunResult kept = run_vxinfo({"-x", "-C",
                                     "\x9B"
                                     "dir",
                                     names[0]},
                                    {.directory = dir.path()});
  EXPECT_EQ(kept.standard_error, vxinfo_not_overwritten("\\x9Bdir/demo.obj") + "\n");
}

TEST(VxinfoRun, AGreekLettersNameGetsTheCommandThatMakesItsBytes) {
  TempDir dir;
  write_file(dir / "greek.85g",
             make_link_file({{"\x80"
                              "BCDEFGH",
                              0x0C, shell_program_data(sample_object(30), 0xDD)}})
                 .bytes);
  const RunResult result = run_vxinfo({"-x", "greek.85g"}, {.directory = dir.path()});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_THAT(result.standard_output,
              HasSubstr("    wrote \"$(printf '\\200BCDEFGH.obj')\", packed again by: vxpack "
                        "\"$(printf '\\200BCDEFGH')\" vx\n"));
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
  // The object is written whole; the report, which had nowhere to go, is
  // lost, and the status says so.
  EXPECT_EQ(result.standard_output, "74\n");
  EXPECT_EQ(read_file(dir / "out" / "demo.obj"), worked_examples()[0].object);
  EXPECT_EQ(list_directory(dir / "out"), std::vector<std::string>{"demo.obj"});
}

TEST(VxinfoRun, AReportToAClosedStandardOutputIs74) {
  TempDir dir;
  write_file(dir / "sound.85g", sound_file());
  const RunResult closed =
      run("/bin/sh", {"-c", std::string("exec \"$0\" sound.85g >&-"), vxinfo_binary()},
          {.directory = dir.path()});
  EXPECT_EQ(closed.exit_status, 74);
  EXPECT_EQ(closed.standard_error, "vxinfo: cannot write the report to standard output\n");
  // Without a report there is nothing to lose; /dev/null takes it all.
  const RunResult quiet =
      run("/bin/sh", {"-c", std::string("exec \"$0\" -q sound.85g >&-"), vxinfo_binary()},
          {.directory = dir.path()});
  EXPECT_EQ(quiet.exit_status, 0);
  EXPECT_EQ(quiet.standard_error, "");
  const RunResult null_device =
      run("/bin/sh", {"-c", std::string("exec \"$0\" sound.85g >/dev/null"), vxinfo_binary()},
          {.directory = dir.path()});
  EXPECT_EQ(null_device.exit_status, 0);
}

// Runs vxinfo with `arguments` in `directory`, its standard output a pipe
// whose reader has gone before it starts; its standard error captured.
RunResult run_with_reader_gone(const std::vector<std::string>& arguments,
                               const std::filesystem::path& directory) {
  const std::filesystem::path errors = directory / "errors";
  int output[2];
  if (pipe(output) != 0) return {};
  close(output[0]);
  const pid_t child = fork();
  if (child == 0) {
    start_with_default_signals();
    dup2(output[1], STDOUT_FILENO);
    close(output[1]);
    const int error_file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(error_file, STDERR_FILENO);
    if (chdir(directory.c_str()) != 0) _exit(127);
    std::vector<std::string> words = {vxinfo_binary()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers = exec_pointers(words);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  close(output[1]);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(child, &status, WNOHANG) != child) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "vxinfo still ran 20 s after its reader went away: killed";
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  RunResult result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.standard_error = read_file(errors);
  std::filesystem::remove(errors);
  return result;
}

TEST(VxinfoRun, AReaderThatWentAwayEndsTheRunQuietlyBySigpipe) {
  TempDir dir;
  write_file(dir / "sound.85g", sound_file());
  const RunResult gone = run_with_reader_gone({"sound.85g"}, dir.path());
  EXPECT_EQ(gone.signal, SIGPIPE);
  EXPECT_EQ(gone.standard_error, "");

  // vxinfo *.85g | head -1: more report than the pipe holds.
  std::string files;
  for (int i = 0; i < 2000; ++i) files += " sound.85g";
  const RunResult head =
      run("/bin/bash",
          {"-c", "\"$0\"" + files + " | head -1; echo ${PIPESTATUS[0]} >&2", vxinfo_binary()},
          {.directory = dir.path()});
  EXPECT_EQ(head.standard_output, "sound.85g: TI-85 link file, 1 variable, checksum ok\n");
  EXPECT_EQ(head.standard_error, "141\n");
}

TEST(VxinfoRun, AReaderGoneDuringExtractionsLeavesEachObjectWholeOrAsItWas) {
  TempDir dir;
  write_file(dir / "sound.85g", sound_file());
  std::filesystem::create_directory(dir / "out");
  write_file(dir / "out" / "demo.obj", "older");
  std::vector<std::string> arguments = {"-xf", "-C", "out"};
  for (int i = 0; i < 1000; ++i) arguments.push_back("sound.85g");
  const RunResult gone = run_with_reader_gone(arguments, dir.path());
  EXPECT_EQ(gone.signal, SIGPIPE);
  EXPECT_EQ(gone.standard_error, "");
  // No new file left beside them, and each object whole: the first over
  // the older file, the later ones of the same run beside it.
  const std::vector<std::string> left = list_directory(dir / "out");
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(read_file(dir / "out" / "demo.obj"), worked_examples()[0].object);
  for (const std::string& name : left) {
    EXPECT_THAT(name, ::testing::MatchesRegex("demo(-[0-9]+)?\\.obj"));
    EXPECT_EQ(read_file(dir / "out" / name), worked_examples()[0].object) << name;
  }
}

TEST(VxinfoRun, APipeOrAFifoIsReadToItsEndWhateverTheTiming) {
  TempDir dir;
  write_file(dir / "sound.85g", sound_file());
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::string block(run_cases_detail::kSoundBlock.substr(9));
  struct Case {
    std::string command;
    std::string shown;
  };
  const Case cases[] = {
      {"\"$0\" <(cat sound.85g)", "/dev/fd/"},
      {"cat sound.85g | \"$0\" /dev/stdin", "/dev/stdin"},
      {"(sleep .3; cat sound.85g) | \"$0\" /dev/stdin", "/dev/stdin"},
      {"(sleep .3; cat sound.85g) | \"$0\" -", "(standard input)"},
      {"\"$0\" - < sound.85g", "(standard input)"},
      {"(head -c 40 sound.85g; sleep .3; tail -c +41 sound.85g) | \"$0\" -", "(standard input)"},
      // A FIFO with no writer yet waits for one.
      {"\"$0\" fifo & sleep .3; cat sound.85g > fifo; wait $!", "fifo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const RunResult result =
        run("/bin/bash", {"-c", c.command, vxinfo_binary()}, {.directory = dir.path()});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error, "");
    EXPECT_THAT(result.standard_output, ::testing::StartsWith(c.shown));
    EXPECT_THAT(result.standard_output, ::testing::EndsWith(block));
  }
}

TEST(VxinfoRun, StandardInputIsTakenForDash) {
  TempDir dir;
  write_file(dir / "sound.85g", sound_file());
  const std::string block(run_cases_detail::kSoundBlock.substr(9));
  // Read to its end: the second "-" finds nothing more.
  const RunResult twice = run(vxinfo_binary(), {"-", "sound.85g", "-"},
                              {.directory = dir.path(), .standard_input = sound_file()});
  EXPECT_EQ(twice.exit_status, 1);
  EXPECT_EQ(twice.standard_output, "(standard input)" + block + "sound.85g" + block +
                                       "(standard input): not a TI-85 link file\n");
  // A file named "-" is ./-.
  write_file(dir / "-", sound_file());
  const RunResult named = run_vxinfo({"./-"}, {.directory = dir.path()});
  EXPECT_EQ(named.standard_output, "./-" + block);
  // Standard input closed, standard output open: the report still goes out.
  const RunResult closed =
      run("/bin/sh", {"-c", std::string("exec \"$0\" sound.85g - <&-"), vxinfo_binary()},
          {.directory = dir.path()});
  EXPECT_EQ(closed.exit_status, 66);
  EXPECT_EQ(closed.standard_output, "sound.85g" + block);
  EXPECT_EQ(closed.standard_error, vxinfo_cannot_open("(standard input)", EBADF) + "\n");
  // More than any link file through a pipe: refused after what the buffer
  // holds, the writer left to its SIGPIPE.
  const RunResult endless =
      run("/bin/bash", {"-c", "cat sound.85g /dev/zero | \"$0\" -", vxinfo_binary()},
          {.directory = dir.path()});
  EXPECT_EQ(endless.exit_status, 1);
  EXPECT_EQ(endless.standard_output,
            "(standard input): not a TI-85 link file\n"
            "  offset 65592: file runs past 65592 bytes, the most a TI-85 link file holds\n");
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
