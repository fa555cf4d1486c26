// vxinfo --extract on real files: the round trip with vxpack, names from a
// hostile file, existing files, damaged programs and failed writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <tuple>

#include "link_file_maker.h"
#include "support/console_text.h"
#include "support/files.h"
#include "support/open_watch.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// "wrote DIR/N.obj, packed again by: vxpack N KEYWORDS" -> the words after
// "vxpack".
std::vector<std::string> repack_words(const std::string& report) {
  // The marker ends in a blank, so what follows it up to the line's end is the command's
  // arguments. A report without the marker gives an empty list, which the caller asserts against.
  const std::string marker = "packed again by: vxpack ";
  const auto at = report.find(marker);
  if (at == std::string::npos) return {};
  const std::string line =
      report.substr(at + marker.size(), report.find('\n', at) - at - marker.size());
  std::vector<std::string> words;
  // Splits at single blanks and skips empty pieces. For "a vx", of length 4, `end` is 1 and then
  // 4, and `start` becomes 5, which ends the loop. Quotes are not undone, so this suits names that
  // the report writes bare, as the round trip's are.
  for (std::size_t start = 0; start <= line.size();) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    if (end > start) words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Packs an object, extracts it, then packs the extracted object with the command from the report.
// The second group file must equal the first byte for byte, which proves that the report's
// keywords stand for the same flag byte, in whatever order they were first given.
TEST(VxinfoExtract, RoundTripWithVxpackForEveryKeywordSet) {
  const std::string names[] = {"a", "Prog1", "ABCDEFGH"};
  const std::vector<std::vector<std::string>> keyword_sets = {{},
                                                              {"vx"},
                                                              {"start"},
                                                              {"end"},
                                                              {"vx", "start"},
                                                              {"end", "vx"},
                                                              {"start", "end"},
                                                              {"vx", "start", "end"},
                                                              {"lib"}};
  int tried = 0;
  for (const std::string& name : names) {
    // The last size fills the format. The length at the head of the data section is 14 plus the
    // name plus the object, as in the worked examples (14 + 4 + 4 = 0x16), so 65521 less the name
    // brings it to 65535, the most two bytes hold.
    const std::string objects[] = {sample_object(1), sample_object(2048), sample_object(2049),
                                   sample_object(65521 - name.size())};
    for (const std::string& object : objects) {
      for (const auto& keywords : keyword_sets) {
        SCOPED_TRACE(name + ", " + std::to_string(object.size()) + " bytes, " +
                     ::testing::PrintToString(keywords));
        // Fresh directories for each round: the exact listing below would otherwise see the files
        // of an earlier one.
        TempDir packed, extracted;
        write_file(packed / (name + ".obj"), object);
        std::vector<std::string> arguments{name};
        arguments.insert(arguments.end(), keywords.begin(), keywords.end());
        ASSERT_EQ(run_vxpack(arguments, {.directory = packed.path()}).exit_status, 0);

        const RunResult result = run_vxinfo({"--extract", "--directory", extracted.path().string(),
                                             (packed / (name + ".85g")).string()});
        // Asserted, not expected: without an extracted object the steps that follow would fail for
        // reasons that hide this one.
        ASSERT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
        EXPECT_EQ(read_file(extracted / (name + ".obj")), object);
        EXPECT_EQ(list_directory(extracted.path()), std::vector<std::string>{name + ".obj"});

        // The command the report gives packs the same group file again.
        const std::vector<std::string> again = repack_words(result.standard_output);
        ASSERT_FALSE(again.empty()) << result.standard_output;
        // The first word has to be the bare name, since it is passed to vxpack unchanged, with the
        // extracted object's directory as the working directory.
        EXPECT_EQ(again[0], name);
        ASSERT_EQ(run_vxpack(again, {.directory = extracted.path()}).exit_status, 0);
        EXPECT_EQ(read_file(extracted / (name + ".85g")), read_file(packed / (name + ".85g")));
        ++tried;
      }
    }
  }
  // Three names, four sizes and nine keyword sets make 108 rounds. The count fails if one of the
  // lists changes without this line.
  EXPECT_EQ(tried, 3 * 4 * 9);
}

TEST(VxinfoExtract, ANameLongerThanTheCalculatorTakesIsAFaultButNoDamage) {
  // Older versions of vxpack packed names up to 187 bytes; the TI-85 takes
  // 8, and so does vxpack now.
  TempDir packed, extracted;
  // The flag byte 0x7D passed below is the one whose keyword is `end`, which is why the suggested
  // command has that word after NAME.
  const std::string object = sample_object(500, "Long");
  write_file(packed / "longname10.85g",
             make_link_file({{"longname10", 0x0C, shell_program_data(object, 0x7D)}}).bytes);
  const RunResult result =
      run_vxinfo({"-x", "-C", extracted.path().string(), (packed / "longname10.85g").string()});
  // Status 1 reports a fault in the group file, yet the object is extracted all the same: a name
  // that is too long says nothing against the program's bytes.
  EXPECT_EQ(result.exit_status, 1);
  // The first entry starts at offset 55. Its name length comes after two bytes, two more and the
  // type byte, so at 55 + 5 = 60.
  EXPECT_THAT(result.standard_output,
              HasSubstr("    offset 60: name length 10, a TI-85 name has 1 to 8 bytes\n"));
  EXPECT_THAT(result.standard_output,
              HasSubstr(", packed again under a name of 1 to 8 bytes by: vxpack NAME end\n"));
  EXPECT_EQ(read_file(extracted / "longname10.obj"), object);

  // So it is: under a name vxpack takes, the same program comes out.
  std::filesystem::rename(extracted / "longname10.obj", extracted / "longname.obj");
  ASSERT_EQ(run_vxpack({"longname", "end"}, {.directory = extracted.path()}).exit_status, 0);
  const RunResult again = run_vxinfo({(extracted / "longname.85g").string()});
  EXPECT_EQ(again.exit_status, 0) << again.standard_output;
}

TEST(VxinfoExtract, HostileNamesWriteNothingOutsideTheDirectory) {
  // The output directory lies two levels below the root, so "../x" and "../../escape" would still
  // land inside the tree that `snapshot` compares.
  TempDir root;
  std::filesystem::create_directories(root / "inner" / "out");
  const std::string object = sample_object(40, "Evil");
  // Sixteen names: separators of either platform, a drive's colon, dot names, controls, the empty
  // name and Windows device names in mixed case and with an extension. The one with a zero byte
  // needs its length given, as a string made from a plain literal would end at the zero.
  const std::string hostile[] = {
      "../x",         "/etc/x", "a/b",    "..",      ".",
      "a\\b",         "C:x",    "tab\tx", "\x1B[2J", std::string("nul\0x", 5),
      "../../escape", "",       "CON",    "nul.x",   "Com1",
      "lpt9"};
  std::vector<MadeVariable> variables;
  for (const std::string& name : hostile)
    variables.push_back({name, 0x0C, shell_program_data(object, 0xFD)});
  // One good program after all the bad ones shows that a refused name does not stop the run.
  variables.push_back({"safe", 0x0C, shell_program_data(object, 0xFD)});
  write_file(root / "inner" / "hostile.85g", make_link_file(variables).bytes);
  const auto before = snapshot(root.path());

  // Even --force, which extracts damaged programs, never uses such a name.
  const RunResult result =
      run_vxinfo({"-xf", "-C", "out", "hostile.85g"}, {.directory = root / "inner"});
  EXPECT_EQ(result.exit_status, 1);
  auto after = snapshot(root.path());
  // Taking the one expected file out of the second snapshot lets the rest be compared whole with
  // the first, so a stray file anywhere under the root is noticed.
  EXPECT_EQ(after.erase("inner/out/safe.obj"), 1u) << "the safe name is extracted";
  EXPECT_EQ(after, before);
  EXPECT_FALSE(std::filesystem::exists("/etc/x"));
  EXPECT_FALSE(std::filesystem::exists(root / "escape.obj"));
  // The names as the messages show them: a backslash, tab, escape or zero byte appears as `\x` and
  // two hex digits. "../../escape" is not in this list; the count of lines below covers it.
  for (const char* shown : {"\"../x\"", "\"/etc/x\"", "\"a/b\"", "\"..\"", "\".\"", "\"a\\x5Cb\"",
                            "\"C:x\"", "\"tab\\x09x\"", "\"\\x1B[2J\"", "\"nul\\x00x\"", "\"\"",
                            "\"CON\"", "\"nul.x\"", "\"Com1\"", "\"lpt9\""}) {
    EXPECT_THAT(result.standard_error, HasSubstr(std::string("hostile.85g: variable ") + shown +
                                                 " not extracted: its name cannot be a file name"));
  }
  // One line for each of the sixteen refused names and nothing more, so no name can break a
  // message into two lines.
  EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 16);
}

// The lines that name an extracted object show its variable's name as
// bytes from the file: 0x9B is a control (CSI) to an 8-bit terminal.
TEST(VxinfoExtract, TheVariablesNameInAnObjectsPathIsShownEscaped) {
  TempDir dir;
  const std::string object = sample_object(20, "Hi");
  // The literal is split because a hex escape takes all the hex digits that follow: joined,
  // `\x9B2` would be read as one character.
  const std::string name =
      "\x9B"
      "2J\xC3\xA9";
  write_file(dir / "prog.85g",
             make_link_file({{name, 0x0C, shell_program_data(object, 0xFD)}}).bytes);
  std::filesystem::create_directory(dir / "out");

  const RunResult written = run_vxinfo({"-x", "-C", "out", "prog.85g"}, {.directory = dir.path()});
  EXPECT_EQ(written.exit_status, 0) << written.standard_error;
  // The command makes those bytes with printf, from their octal numbers;
  // none of them reaches the terminal.
  EXPECT_THAT(written.standard_output,
              HasSubstr("    wrote \"$(printf 'out/\\2332J\\303\\251.obj')\", packed again by: "
                        "vxpack \"$(printf '\\2332J\\303\\251')\"\n"));
  EXPECT_EQ(written.standard_output.find('\x9B'), std::string::npos);
  EXPECT_EQ(read_file(dir / "out" / (name + ".obj")), object);

  // The second run meets the object of the first and keeps it. Its message is for reading and not
  // for pasting, so the path has hex escapes here where the command above has octal ones.
  const RunResult kept = run_vxinfo({"-x", "-C", "out", "prog.85g"}, {.directory = dir.path()});
  EXPECT_EQ(kept.exit_status, 73);
  EXPECT_EQ(kept.standard_error, vxinfo_not_overwritten("out/\\x9B2J\\xC3\\xA9.obj") + "\n");
}

TEST(VxinfoExtract, ARunWritesNinetyNineObjectsOfOneNameAndRefusesTheNext) {
  TempDir dir;
  std::vector<MadeVariable> variables;
  // Each object is one byte longer than the one before, from 10 to 109 bytes, so the size tells
  // which program a file came from.
  for (int i = 0; i < 100; ++i) {
    variables.push_back({"a", 0x0C, shell_program_data(sample_object(10 + i, "A"), 0xFD)});
  }
  write_file(dir / "many.85g", make_link_file(variables).bytes);
  const RunResult result = run_vxinfo({"-x", "-C", "out", "many.85g"}, {.directory = dir.path()});
  EXPECT_EQ(result.exit_status, 73);
  EXPECT_EQ(result.standard_error,
            "vxinfo: many.85g: variable \"a\" not extracted: out/a.obj and the next 98 names of "
            "its kind hold objects written before\n");
  // The hundredth program is refused and the 99 before it stay. `a.obj` holds the first, of 10
  // bytes, and `a-99.obj` the ninety-ninth, whose index is 98 and length 108.
  EXPECT_EQ(list_directory(dir / "out").size(), 99u);
  EXPECT_EQ(read_file(dir / "out" / "a.obj"), sample_object(10, "A"));
  EXPECT_EQ(read_file(dir / "out" / "a-99.obj"), sample_object(108, "A"));
}

TEST(VxinfoExtract, ARunKeepsApartAsManyObjectsAsItSaysAndRefusesMore) {
  // Two files of small programs, all of other names: one more than a run
  // keeps apart.
  TempDir dir;
  // Must agree with the number in the expected message. The files hold 3000 and 1097 programs, p0
  // to p4096, which is 4097 in all, so just the last is one too many.
  const std::size_t capacity = 4096;
  // Spread over two files so that the limit is shown to hold for the whole run: neither file
  // reaches it alone.
  for (const auto& [file, first, count] :
       {std::tuple("first.85g", 0, 3000), std::tuple("second.85g", 3000, 1097)}) {
    std::vector<MadeVariable> variables;
    for (int i = first; i < first + count; ++i) {
      // The object is a single zero byte. Its length is given because the text would otherwise
      // count as empty.
      variables.push_back({"p" + std::to_string(i), 0x0C, shell_program_data({"\0", 1}, 0xFD)});
    }
    write_file(dir / file, make_link_file(variables).bytes);
  }
  const RunResult result =
      run_vxinfo({"-xq", "-C", "out", "first.85g", "second.85g"},
                 {.directory = dir.path(), .timeout = std::chrono::seconds(100)});
  EXPECT_EQ(result.exit_status, 73);
  EXPECT_EQ(result.standard_error,
            "vxinfo: second.85g: variable \"p4096\" not extracted: this run has written 4096 "
            "objects, the most one run keeps apart (extract the rest in another)\n");
  EXPECT_EQ(list_directory(dir / "out").size(), capacity);
}

TEST(VxinfoExtract, ABackslashIsPartOfTheDirectorysName) {
  // Here "out\\" names a directory of its own, not "out" and a separator
  // as on Windows: the object goes into it, not beside it.
  TempDir dir;
  const std::string object = sample_object(20, "In");
  write_file(dir / "prog.85g",
             make_link_file({{"prog", 0x0C, shell_program_data(object, 0xFD)}}).bytes);
  std::filesystem::create_directory(dir / "out\\");
  const RunResult result = run_vxinfo({"-x", "-C", "out\\", "prog.85g"}, {.directory = dir.path()});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  // The path is quoted since a backslash outside quotes is an escape to a POSIX shell. The slash
  // after it is the separator that vxinfo added.
  EXPECT_THAT(result.standard_output, HasSubstr("    wrote 'out\\/prog.obj', packed again by"));
  EXPECT_EQ(read_file(dir / "out\\" / "prog.obj"), object);
  // Just the directory and the group file: an object named `out\prog.obj` beside them would mean
  // that the backslash had been taken for a separator.
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"out\\", "prog.85g"}));
}

TEST(VxinfoExtract, AnExistingFileIsKeptUnlessForced) {
  TempDir dir;
  const std::string object = sample_object(100, "New");
  write_file(dir / "prog.85g",
             make_link_file({{"prog", 0x0C, shell_program_data(object, 0xFD)}}).bytes);
  write_file(dir / "prog.obj", "older object");
  // Gives the old file a mode of its own, which the forced run must carry over. Under the common
  // umask of 022 a newly made file would have 0644 instead.
  std::filesystem::permissions(dir / "prog.obj", std::filesystem::perms(0640));

  const RunResult kept = run_vxinfo({"-x", "prog.85g"}, {.directory = dir.path()});
  EXPECT_EQ(kept.exit_status, 73);
  EXPECT_EQ(kept.standard_error, vxinfo_not_overwritten("prog.obj") + "\n");
  EXPECT_EQ(read_file(dir / "prog.obj"), "older object");
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"prog.85g", "prog.obj"}));

  // A name taken by a directory or a link is kept just as well.
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directory(dir / "sub" / "prog.obj");
  // A dangling link. A check that follows links would find nothing there and take the name for
  // free.
  std::filesystem::create_symlink("/nonexistent/target", dir / "prog2.obj");
  write_file(dir / "prog2.85g",
             make_link_file({{"prog2", 0x0C, shell_program_data(object, 0xFD)}}).bytes);
  EXPECT_EQ(run_vxinfo({"-x", "-C", "sub", "prog.85g"}, {.directory = dir.path()}).exit_status, 73);
  EXPECT_EQ(run_vxinfo({"-x", "prog2.85g"}, {.directory = dir.path()}).exit_status, 73);
  // `is_symlink` looks at the name itself, so it sees the link although its target does not exist.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "prog2.obj"));

  const RunResult forced = run_vxinfo({"-x", "-f", "prog.85g"}, {.directory = dir.path()});
  EXPECT_EQ(forced.exit_status, 0) << forced.standard_error;
  EXPECT_EQ(read_file(dir / "prog.obj"), object);
  // Forcing replaces the content but keeps the old file's permissions.
  EXPECT_EQ(std::filesystem::status(dir / "prog.obj").permissions(), std::filesystem::perms(0640));
  // The link is replaced, not written through.
  EXPECT_EQ(run_vxinfo({"-xf", "prog2.85g"}, {.directory = dir.path()}).exit_status, 0);
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "prog2.obj"));
  EXPECT_EQ(read_file(dir / "prog2.obj"), object);
  // The exact listing also shows that no temporary file is left after the forced runs.
  EXPECT_EQ(list_directory(dir.path()),
            (std::vector<std::string>{"prog.85g", "prog.obj", "prog2.85g", "prog2.obj", "sub"}));
}

TEST(VxinfoExtract, ANameTakenByAFifoIsLeftAloneAndNeverOpened) {
  // Refused with -f and without, as vxpack refuses what is not a regular
  // file, and never opened: a reader waiting on it would be woken.
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "with -f" : "without -f");
    TempDir dir;
    write_file(dir / "prog.85g",
               make_link_file({{"prog", 0x0C, shell_program_data(sample_object(50), 0xFD)}}).bytes);
    ASSERT_EQ(mkfifo((dir / "prog.obj").c_str(), 0666), 0);
    // With a reader present, an open for writing would succeed at once instead of blocking, so a
    // mistaken open shows as an event and not as a run that hangs. `O_NONBLOCK` lets this open
    // return although there is no writer yet.
    const int reader = ::open((dir / "prog.obj").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Set up after the test's own open, so that this one is not among the events counted.
    const OpenWatch watch(dir / "prog.obj");

    const RunResult result =
        run_vxinfo({forced ? "-xf" : "-x", "prog.85g"}, {.directory = dir.path()});

    EXPECT_EQ(result.exit_status, 73);
    EXPECT_EQ(result.standard_error, vxinfo_cannot_write("prog.obj", kNotARegularFile) + "\n");
    EXPECT_EQ(watch.events(), 0) << "the FIFO was opened";
    // `symlink_status` and the listing look at the name without opening the FIFO. It must still be
    // one, neither removed nor replaced by a regular file.
    EXPECT_EQ(std::filesystem::symlink_status(dir / "prog.obj").type(),
              std::filesystem::file_type::fifo);
    EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"prog.85g", "prog.obj"}));
    ::close(reader);
  }
}

TEST(VxinfoExtract, ADamagedProgramNeedsForce) {
  TempDir dir;
  const std::string object = sample_object(100, "Bad");
  std::string bytes = make_link_file({{"bad", 0x0C, shell_program_data(object, 0xBD)},
                                      {"good", 0x0C, shell_program_data(object, 0x7D)}})
                          .bytes;
  // The check byte of "bad", and the file checksum with it.
  const std::size_t check_byte_at = 55 + 6 + 3 + 2 + 2 + 3 + object.size();
  // Flipping a bit makes the byte differ whatever its value was; storing a fixed value might
  // happen to match.
  bytes[check_byte_at] = static_cast<char>(bytes[check_byte_at] ^ 0x40);
  write_file(dir / "two.85g", bytes);

  const RunResult plain = run_vxinfo({"-x", "two.85g"}, {.directory = dir.path()});
  EXPECT_EQ(plain.exit_status, 1);
  EXPECT_EQ(plain.standard_error,
            "vxinfo: two.85g: variable \"bad\" not extracted: it is damaged (--force extracts it "
            "all the same)\n");
  // The damage is judged for each program: "good" comes out of the same file although the file's
  // own checksum no longer fits.
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"good.obj", "two.85g"}));
  EXPECT_THAT(plain.standard_output,
              HasSubstr("    wrote good.obj, packed again by: vxpack good end\n"));

  const RunResult forced = run_vxinfo({"-x", "-f", "two.85g"}, {.directory = dir.path()});
  EXPECT_EQ(forced.exit_status, 1);  // the file is still damaged
  // Only the check byte was changed, so the forced object still equals the one that was packed.
  EXPECT_EQ(read_file(dir / "bad.obj"), object);
}

TEST(VxinfoExtract, AFailedWriteLeavesNothingAndTheOthersGoOn) {
  TempDir dir;
  const std::string big = sample_object(3000, "Big");
  const std::string small = sample_object(10, "S");
  write_file(dir / "two.85g", make_link_file({{"big", 0x0C, shell_program_data(big, 0xFD)},
                                              {"small", 0x0C, shell_program_data(small, 0xFD)}})
                                  .bytes);
  write_file(dir / "big.obj", "older");
  // A file-size limit lets the small object through, not the big one.
  const RunResult limited =
      run_vxinfo({"-xf", "two.85g"}, {.directory = dir.path(), .file_size_limit = 1000});
  EXPECT_EQ(limited.exit_status, 73);
  EXPECT_THAT(limited.standard_error, HasSubstr(vxinfo_cannot_write("big.obj", EFBIG) + "\n"));
  // The old object survives the failed write even with -f, and the listing has no partial file:
  // the target is not given up before the new content is complete.
  EXPECT_EQ(read_file(dir / "big.obj"), "older");
  EXPECT_EQ(read_file(dir / "small.obj"), small);
  EXPECT_EQ(list_directory(dir.path()),
            (std::vector<std::string>{"big.obj", "small.obj", "two.85g"}));

  // -C makes its last component only, as unzip -d does.
  const RunResult nowhere =
      run_vxinfo({"-x", "-C", "missing/deeper", "two.85g"}, {.directory = dir.path()});
  EXPECT_EQ(nowhere.exit_status, 73);
  EXPECT_THAT(nowhere.standard_error,
              HasSubstr(vxinfo_cannot_make_directory("missing/deeper", ENOENT) + "\n"));
  EXPECT_THAT(nowhere.standard_error,
              HasSubstr(vxinfo_cannot_write("missing/deeper/big.obj", ENOENT) + "\n"));
  EXPECT_THAT(nowhere.standard_error,
              HasSubstr(vxinfo_cannot_write("missing/deeper/small.obj", ENOENT) + "\n"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  // The mask can only be read by setting another, so it is put back at once, before vxinfo is
  // started and inherits it.
  const mode_t mask = umask(0);
  umask(mask);
  const RunResult made = run_vxinfo({"-x", "-C", "made", "two.85g"}, {.directory = dir.path()});
  EXPECT_EQ(made.exit_status, 0) << made.standard_error;
  EXPECT_EQ(read_file(dir / "made" / "small.obj"), small);
  // The directory is made with all permissions less the mask, for example 0755 under 022.
  EXPECT_EQ(std::filesystem::status(dir / "made").permissions(),
            std::filesystem::perms(0777 & ~mask));

  // A directory this user cannot write to, as a user without privileges
  // (root writes anywhere), through a copy of vxinfo that user can reach.
  std::filesystem::create_directory(dir / "locked");
  // Reading and entering are allowed, writing is not, so the failure comes from making the object
  // and not from reaching the directory.
  std::filesystem::permissions(dir / "locked", std::filesystem::perms(0555));
  const UnprivilegedRunner unprivileged(vxinfo_binary());
  const RunResult locked =
      unprivileged.run({"-x", "-C", "locked", "two.85g"}, {.directory = dir.path()});
  EXPECT_EQ(locked.exit_status, 73);
  EXPECT_THAT(locked.standard_error, HasSubstr(vxinfo_cannot_write("locked/big.obj", EACCES)));
  EXPECT_THAT(list_directory(dir / "locked"), IsEmpty());
}

// Sets or clears a file's immutable flag (chattr +i); whether it could.
bool set_immutable(const std::filesystem::path& path, bool immutable) {
  // Opened for reading because an immutable file refuses to be opened for writing, and this must
  // also work when the flag is to be cleared.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  // Reads the present flags first, since the second call sets the whole set: the file's other
  // flags have to be handed back unchanged. A failed open or a file system without such flags
  // makes the result false.
  bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  if (fd >= 0) ::close(fd);
  return done;
}

TEST(VxinfoExtract, AFileNoOneMayChangeIsRefusedInTheSystemsWords) {
  TempDir dir;
  write_file(dir / "prog.85g",
             make_link_file({{"prog", 0x0C, shell_program_data(sample_object(50), 0xFD)}}).bytes);
  write_file(dir / "prog.obj", "older object");
  // Setting the flag needs a privilege and a file system that has it. Where either is missing the
  // test is skipped, not failed.
  if (!set_immutable(dir / "prog.obj", true)) {
    GTEST_SKIP() << "no immutable file can be made here (as root, on a file system that keeps "
                    "the flag)";
  }
  const RunResult forced = run_vxinfo({"-xf", "prog.85g"}, {.directory = dir.path()});
  // Cleared before any result is checked: while the flag is on, nobody can delete the file, and
  // the temporary directory could not be cleaned up.
  ASSERT_TRUE(set_immutable(dir / "prog.obj", false));
  EXPECT_EQ(forced.exit_status, 73);
  // Even with -f the refusal is the system's `EPERM`, the same answer the plan gives for an
  // append-only or immutable target.
  EXPECT_EQ(forced.standard_error, vxinfo_cannot_write("prog.obj", EPERM) + "\n");
  EXPECT_EQ(read_file(dir / "prog.obj"), "older object");
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"prog.85g", "prog.obj"}));
}

TEST(VxinfoExtract, AnEndSignalMidWayLeavesTheTargetAsItWas) {
  // strace sends the signal as the object's first write returns: the new
  // file is made and partly written, the old one not yet replaced. Ctrl-C
  // ends vxinfo as every other end signal does.
  std::vector<int> signals{SIGINT};
  for (const NamedSignal& end : end_signals()) signals.push_back(end.number);
  for (const int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    TempDir dir;
    // The old content "older" differs in length and text from the new object, so a replaced or
    // partly overwritten target is told apart from an untouched one.
    write_file(
        dir / "prog.85g",
        make_link_file({{"prog", 0x0C, shell_program_data(sample_object(5000), 0xFD)}}).bytes);
    std::filesystem::create_directory(dir / "out");
    write_file(dir / "out" / "prog.obj", "older");
    const std::string inject = "inject=write:signal=" + std::to_string(signal);
    const RunResult result =
        run("/bin/sh",
            {"-c", "ulimit -c 0; exec \"$0\" -o /dev/null -e trace=write -e " + inject + " \"$@\"",
             VXINFO_STRACE, vxinfo_binary(), "-xf", "-C", "out", "prog.85g"},
            {.directory = dir.path()});
    // strace ends as its tracee did: by the same signal.
    EXPECT_TRUE(result.signal == signal || result.exit_status == 128 + signal)
        << result.exit_status << " " << result.signal << " " << result.standard_error;
    // The partly written new file must be gone as well: the old object is the directory's one
    // entry.
    EXPECT_EQ(list_directory(dir / "out"), std::vector<std::string>{"prog.obj"});
    EXPECT_EQ(read_file(dir / "out" / "prog.obj"), "older");
  }
}

TEST(VxinfoExtract, SignalsIgnoredAtStartStayIgnored) {
  // Under nohup, or in a shell's background job, the signal that comes
  // midway does nothing: the extraction goes on to its end.
  for (const char* ignored : {"HUP", "INT"}) {
    SCOPED_TRACE(ignored);
    TempDir dir;
    const std::string object = sample_object(5000);
    write_file(dir / "prog.85g",
               make_link_file({{"prog", 0x0C, shell_program_data(object, 0xFD)}}).bytes);
    std::filesystem::create_directory(dir / "out");
    const std::string inject = "inject=write:signal=SIG" + std::string(ignored);
    const RunResult result =
        run("/bin/sh",
            {"-c",
             "trap '' " + std::string(ignored) + "; exec \"$0\" -o /dev/null -e trace=write -e " +
                 inject + " \"$@\"",
             VXINFO_STRACE, vxinfo_binary(), "-x", "-C", "out", "prog.85g"},
            {.directory = dir.path()});
    EXPECT_EQ(result.exit_status, 0) << result.signal << " " << result.standard_error;
    EXPECT_EQ(list_directory(dir / "out"), std::vector<std::string>{"prog.obj"});
    // Compared inside `EXPECT_TRUE`, so a mismatch does not print two strings of 5000 bytes.
    EXPECT_TRUE(read_file(dir / "out" / "prog.obj") == object);
  }
}

}  // namespace
}  // namespace vxpack::testing
