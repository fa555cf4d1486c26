// Runs of vxinfo with every byte of their output given: the report, the
// messages, the exit status and the files an extraction leaves. The same
// table holds on every system the binary is built for, so that a report
// made on Windows is the one made on Linux, line ends and the quoting of
// bytes that are no text included.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "link_file_maker.h"
#include "support/console_text.h"
#include "support/files.h"
#include "support/worked_examples.h"

namespace vxpack::testing {

// One run of vxinfo and all it may leave behind. prepare_run_case makes the inputs and takes the
// snapshot, the test that uses the table runs the binary, and expect_run_case_outcome holds the
// result against the same case. The rows of run_cases name their fields with designated
// initializers, which C++ takes only in the order of declaration: moving a field here breaks rows
// that give it together with one it moved past. A field a row leaves out keeps its default and is
// still checked, so no standard_error means that nothing may be written there.
struct RunCase {
  // Says in words what the case is about. No check reads it.
  std::string label;
  // Made in the run's directory before it: files with their bytes, then
  // directories.
  std::vector<std::pair<std::string, std::string>> files;
  // Made in this order by create_directory, which makes one level only, so a nested directory
  // needs its parent listed before it. They are part of the snapshot taken before the run and so
  // do not belong in made_directories.
  std::vector<std::string> directories;
  // What follows the program's name. The paths are relative, and the expected output repeats them
  // as given, so the binary has to be started in the run's directory.
  std::vector<std::string> arguments;
  // In the table 0 also covers a title that is merely noted as odd, 1 goes with faults, files of
  // another kind and variables refused by name or damage, 64 with a bad command line, 66 with a
  // file that cannot be opened and 73 with an existing file that was kept.
  int status = 0;
  std::string standard_output;
  // Compared apart from standard_output, so a case says nothing about how the lines of the two
  // streams fall between each other.
  std::string standard_error;
  // Files that are there after the run, with their bytes, that were not
  // before or held other bytes, and directories the run made; nothing else
  // may have changed.
  std::vector<std::pair<std::string, std::string>> written;
  // Each directory is struck from the snapshot by its own name, so a run that made a nested one
  // would need every level listed.
  std::vector<std::string> made_directories;
};

namespace run_cases_detail {

// The first worked example, 79 bytes long, returned as a copy that callers may change. Offsets,
// sums and padding counts in the expected texts are worked out from these bytes, so another
// example in first place would put them all out.
inline std::string sound_file() { return worked_examples()[0].file; }

// One changed byte gives two faults, because the check byte lies inside the data section that the
// file checksum covers. It goes from 0x7C to 0x7D, which no longer matches title length and
// object, and the section then sums to 0x04CF while the file still states 0x04CE.
inline std::string damaged_file() {
  std::string bytes = sound_file();
  bytes[76] = static_cast<char>(bytes[76] + 1);  // the check byte
  return bytes;
}

// The whole report on sound_file() under the name sound.85g. Cases that store the same bytes under
// another name can use only what follows the first line, see sound_listing.
inline constexpr std::string_view kSoundBlock =
    "sound.85g: TI-85 link file, 1 variable, checksum ok\n"
    "  comment \"Machine code stored as a string.    VX 1.0\"\n"
    "  demo      string          10 bytes  plain ZShell 4.0 program, title \"Hi\" (2 bytes), "
    "object 4 bytes, check byte ok\n";

// The report on damaged_file(). The fault of the file stands before the variable's line and the
// fault of the variable below it, indented further; both count towards the 2 faults of the first
// line.
inline constexpr std::string_view kDamagedBlock =
    "damaged.85g: TI-85 link file, 1 variable, checksum bad, 2 faults\n"
    "  comment \"Machine code stored as a string.    VX 1.0\"\n"
    "  offset 77: file checksum 0x04CE, data section sums to 0x04CF\n"
    "  demo      string          10 bytes  plain ZShell 4.0 program, title \"Hi\" (2 bytes), "
    "object 4 bytes, check byte bad\n"
    "    offset 76: check byte 0x7D, title length and object sum to 0x7C\n";

// The sound file as transfers leave it: padded to `size` bytes with `fill`.
inline std::string padded_file(std::size_t size, char fill) {
  // `size` has to be above the 79 bytes of the sound file, since resize would otherwise cut it.
  // For 256 it adds 177 bytes, for 1024 it adds 945, the counts the padding case expects.
  std::string bytes = sound_file();
  bytes.resize(size, fill);
  return bytes;
}

// Every line feed with a carriage return before it, as a text-mode
// transfer leaves a file.
inline std::string through_text_mode(const std::string& bytes) {
  std::string converted;
  for (const char c : bytes) {
    // A feed that already follows a carriage return gets a second one, so the conversion is the
    // same for every 0x0A whatever stands before it. The sound file holds two such bytes, the
    // first at offset 57, and grows from 79 to 81 bytes.
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

// Ends the message about a bad command line, after the line that names the unknown option.
inline constexpr std::string_view kTryHelp = "Try 'vxinfo --help' for more information.\n";

// A program of a title "Ev", stored under each of these names, the last
// two of which are the only ones that may be file names.
inline const std::vector<std::string>& hostile_names() {
  // The order is that of the variables in hostile.85g, and the expected report and messages follow
  // it line by line. A name added here needs its hostile_line, and either its refused line or its
  // entry in `written`; the count of 10 variables changes too.
  static const std::vector<std::string> names = {"../x",    "a\\b", "C:x",    "a\x1F", "CON",
                                                 "nul.txt", "Com1", "lpt9.x", "safe",  "del\x7F"};
  return names;
}
// The length is given because the object holds a zero byte: built from the literal alone, the
// string would end after "Ev". The four bytes are the title, its zero and one byte more.
inline const std::string kHostileObject("Ev\0\x01", 4);

}  // namespace run_cases_detail

// The table itself, for a test to go through case by case.
inline const std::vector<RunCase>& run_cases() {
  using namespace run_cases_detail;
  // The lambda runs once, at the first call, so the helper strings below live only while the table
  // is built and the rows keep their own copies.
  static const std::vector<RunCase> cases = [] {
    // Turned into std::string because the rows join these blocks to further text with +, which a
    // string_view does not offer.
    const std::string sound(kSoundBlock);
    const std::string damaged(kDamagedBlock);
    // From the same example as sound_file(), so this is what an extraction of its variable has to
    // leave, byte for byte.
    const std::string demo_object = worked_examples()[0].object;

    std::vector<MadeVariable> hostile;
    for (const std::string& name : hostile_names()) {
      // Every variable holds the same object, so the ten lines of the listing differ in the name
      // alone. Type 0x0C is what the report calls a string, and the byte 0xFD is listed as a plain
      // program; further down 0xDD gives one packed again with "vx" and 0xBD one packed again with
      // "start".
      hostile.push_back({name, 0x0C, shell_program_data(kHostileObject, 0xFD)});
    }
    // "  NAME      string          10 bytes  plain ZShell 4.0 program, ..."
    const auto hostile_line = [](std::string shown, std::size_t padding) {
      // The name column is 10 wide, counted in characters as shown and not in bytes of the name. A
      // backslash is shown as \x5C, so the 3 bytes of the second name take 6 characters and leave
      // a padding of 4.
      return "  " + shown + std::string(padding, ' ') +
             "string          10 bytes  plain ZShell 4.0 program, title \"Ev\" (2 bytes), "
             "object 4 bytes, check byte ok\n";
    };
    // `shown` is the name as the report escapes it. The case that expects these lines runs with
    // --force, so they also pin down that --force lets a damaged program through but not a name
    // that cannot be a file name.
    const auto refused = [](std::string shown, std::string reason) {
      return "vxinfo: hostile.85g: variable \"" + shown +
             "\" not extracted: its name cannot be a file name, " + reason + "\n";
    };

    // The largest program vxpack packs under a name of 3 bytes: its file is
    // 65,574 bytes, which a transfer pads to 65,664.
    const std::string big_object = sample_object(65500, "Big");
    // The 65,574 bytes are 55 of file header, 11 that describe the variable, 65,506 of data and 2
    // of checksum. The data is the object and 6 bytes more.
    std::string big_file =
        make_link_file({{"big", 0x0C, shell_program_data(big_object, 0xFD)}}).bytes;
    // Adds 90 bytes. The file is longer than 65,535 bytes even before that, so a size or offset
    // held in 16 bits would wrap on it.
    big_file.resize(65664, '\x1A');
    // The report without its first line, the one that names the file. It fits any file whose
    // variable and comment are those of the sound one.
    const std::string sound_listing(kSoundBlock.substr(kSoundBlock.find('\n') + 1));
    // Title, zero byte and one byte more. `one` and `two` are of equal length but differ in their
    // titles, so objects written under each other's names would be noticed.
    const std::string one("One\0\xC9", 5);
    const std::string two("Two\0\xC9", 5);
    // The title runs to the first zero byte, here 5 bytes of which three are not printable. The
    // object is 7 bytes and its variable 13.
    const std::string no_title("\xCD\x09\x8C:!\0\xC9", 7);

    // Two rules for names that are taken show only when rows are read together. An object this run
    // wrote is never replaced, even with --force: the next one of that name becomes demo-2.obj,
    // then demo-3.obj. A file that was there before the run is kept with status 73, or replaced
    // under its own name with --force.
    return std::vector<RunCase>{
        {.label = "padding of any number of blocks, and a lone 0x1A, extracted",
         .files = {{"p256.85g", padded_file(256, '\x1A')},
                   {"p1024.85g", padded_file(1024, '\0')},
                   {"eof.85g", sound_file() + '\x1A'}},
         .directories = {"out"},
         .arguments = {"-x", "-C", "out", "p256.85g", "p1024.85g", "eof.85g"},
         .standard_output =
             "p256.85g: TI-85 link file, 1 variable, checksum ok\n" + sound_listing +
             "    wrote out/demo.obj, packed again by: vxpack demo\n"
             "  padded with 177 bytes of 0x1A after the file checksum, to 256 bytes\n"
             "p1024.85g: TI-85 link file, 1 variable, checksum ok\n" +
             sound_listing +
             "    wrote out/demo-2.obj (out/demo.obj holds an object written before), packed "
             "again as demo.obj in a directory of its own by: vxpack demo\n"
             "  padded with 945 bytes of 0x00 after the file checksum, to 1024 bytes\n"
             "eof.85g: TI-85 link file, 1 variable, checksum ok\n" +
             sound_listing +
             "    wrote out/demo-3.obj (out/demo.obj holds an object written before), packed "
             "again as demo.obj in a directory of its own by: vxpack demo\n"
             "  0x1A after the file checksum, to 80 bytes: the end of a file to DOS and CP/M\n",
         .written = {{"out/demo.obj", demo_object},
                     {"out/demo-2.obj", demo_object},
                     {"out/demo-3.obj", demo_object}}},
        {.label = "the largest file padded lists its variable",
         .files = {{"big.85g", big_file}},
         .arguments = {"big.85g"},
         .standard_output = "big.85g: TI-85 link file, 1 variable, checksum ok\n"
                            "  comment \"Made by the vxinfo tests\"\n"
                            "  big       string       65506 bytes  plain ZShell 4.0 program, "
                            "title \"Big\" (3 bytes), object 65500 bytes, check byte ok\n"
                            "  padded with 90 bytes of 0x1A after the file checksum, to 65664 "
                            "bytes\n"},
        {.label = "two programs of one name with --force, into a directory made for them",
         .files = {{"two.85g", make_link_file({{"hello", 0x0C, shell_program_data(one, 0xFD)},
                                               {"hello", 0x0C, shell_program_data(two, 0xDD)}})
                                   .bytes}},
         .arguments = {"-xf", "-C", "dd", "two.85g"},
         .standard_output =
             "two.85g: TI-85 link file, 2 variables, checksum ok\n"
             "  comment \"Made by the vxinfo tests\"\n"
             "  hello     string          11 bytes  plain ZShell 4.0 program, title \"One\" (3 "
             "bytes), object 5 bytes, check byte ok\n"
             "    wrote dd/hello.obj, packed again by: vxpack hello\n"
             "  hello     string          11 bytes  Veltrix-enhanced program, title \"Two\" (3 "
             "bytes), object 5 bytes, check byte ok\n"
             "    wrote dd/hello-2.obj (dd/hello.obj holds an object written before), packed "
             "again as hello.obj in a directory of its own by: vxpack hello vx\n",
         .written = {{"dd/hello.obj", one}, {"dd/hello-2.obj", two}},
         .made_directories = {"dd"}},
        {.label = "names vxpack would take for its options",
         .files = {{"opt.85g", make_link_file({{"-h", 0x0C, shell_program_data(one, 0xFD)},
                                               {"--help", 0x0C, shell_program_data(two, 0xBD)}})
                                   .bytes}},
         .arguments = {"-x", "opt.85g"},
         .standard_output =
             "opt.85g: TI-85 link file, 2 variables, checksum ok\n"
             "  comment \"Made by the vxinfo tests\"\n"
             "  -h        string          11 bytes  plain ZShell 4.0 program, title \"One\" (3 "
             "bytes), object 5 bytes, check byte ok\n"
             "    wrote -h.obj, packed again by: vxpack ./-h\n"
             "  --help    string          11 bytes  ZShell 4.0 program run at start-up, title "
             "\"Two\" (3 bytes), object 5 bytes, check byte ok\n"
             "    wrote --help.obj, packed again by: vxpack ./--help start\n",
         .written = {{"-h.obj", one}, {"--help.obj", two}}},
        {.label = "a text-mode transfer named and undone",
         .files = {{"crlf.85g", through_text_mode(sound_file())}},
         .arguments = {"-x", "crlf.85g"},
         .status = 1,
         .standard_output =
             "crlf.85g: TI-85 link file, 1 variable, checksum ok, 1 fault\n"
             "  comment \"Machine code stored as a string.    VX 1.0\"\n"
             "  offset 57: a carriage return before each of the 2 line feeds, as a text-mode "
             "transfer (LF to CR LF) puts them; the file is read, and its offsets given, without "
             "them\n"
             "  demo      string          10 bytes  plain ZShell 4.0 program, title \"Hi\" (2 "
             "bytes), object 4 bytes, check byte ok\n"
             "    wrote demo.obj, packed again by: vxpack demo\n",
         .written = {{"demo.obj", demo_object}}},
        {.label = "what a file that is no link file is, and one cut in its header",
         .files = {{"old.gz", "\x1F\x8B\x08\x00\x00\x00\x00\x00"},
                   {"old.zip", "PK\x03\x04\x14\x00"},
                   {"bom.85g", "\xEF\xBB\xBF" + sound_file()},
                   {"os.8xu",
                    [] {
                      // The resize fills with zeros up to 48 bytes, so that the two bytes appended
                      // next stand at offsets 48 and 49. The signature of 8 bytes alone does not
                      // carry them, and the expected line names the calculators.
                      std::string flash = "**TIFL**";
                      flash.resize(48, '\0');
                      return flash + "\x73\x23";
                    }()},
                   {"cut.85g", sound_file().substr(0, 40)}},
         .arguments = {"old.gz", "old.zip", "bom.85g", "os.8xu", "cut.85g"},
         .status = 1,
         .standard_output =
             "old.gz: not a TI-85 link file: a gzip file; unpack it first\n"
             "old.zip: not a TI-85 link file: a ZIP archive; unpack it first\n"
             "bom.85g: not a TI-85 link file: a UTF-8 byte-order mark before the signature of a "
             "TI-85 link file\n"
             "os.8xu: TI flash file for the TI-83 Plus or TI-84 Plus, not a TI-85 file\n"
             "cut.85g: TI-85 link file, 0 variables, checksum cut off, 1 fault\n"
             "  offset 40: file ends after 40 bytes, a TI-85 link file holds at least 57\n"},
        {.label = "a title that is not text is noted, the status as it was",
         .files = {{"notitle.85g",
                    make_link_file(
                        {{"nt", 0x0C, shell_program_data(no_title, 0xFD)},
                         {"empty", 0x0C, shell_program_data(std::string(1, '\0'), 0xFD)}})
                        .bytes}},
         .arguments = {"notitle.85g"},
         .standard_output =
             "notitle.85g: TI-85 link file, 2 variables, checksum ok\n"
             "  comment \"Made by the vxinfo tests\"\n"
             "  nt        string          13 bytes  plain ZShell 4.0 program, title "
             "\"\\xCD\\x09\\x8C:!\" (5 bytes), object 7 bytes, check byte ok\n"
             "    the title \"\\xCD\\x09\\x8C:!\" is not text; a ZShell program starts with its "
             "title and a zero byte (defm \"Title\", 0)\n"
             "  empty     string           7 bytes  plain ZShell 4.0 program, title \"\" (0 "
             "bytes), object 1 byte, check byte ok\n"
             "    the title is empty; a ZShell program starts with its title and a zero byte "
             "(defm \"Title\", 0)\n"},
        {.label = "a variable of 1 byte ends its line without a blank",
         .files = {{"one.85g", make_link_file({{"n51", 0x1B, "\x01"}}).bytes}},
         .arguments = {"one.85g"},
         .standard_output = "one.85g: TI-85 link file, 1 variable, checksum ok\n"
                            "  comment \"Made by the vxinfo tests\"\n"
                            "  n51       saved window     1 byte\n"},
        {.label = "sound, damaged, no link file and another calculator's",
         .files = {{"sound.85g", sound_file()},
                   {"damaged.85g", damaged_file()},
                   {"text.85g", "not a link file"},
                   {"ti86.86p", "**TI86**\x1A\x0A"}},
         .arguments = {"sound.85g", "damaged.85g", "text.85g", "ti86.86p"},
         .status = 1,
         .standard_output = sound + damaged +
                            "text.85g: not a TI-85 link file\n"
                            "ti86.86p: TI-86 link file, not a TI-85 file\n"},
        {.label = "bytes that are no text, in the comment, a name and a string",
         .files = {{"odd.85g",
                    make_link_file({{"x\x7F", 0x00, std::string(10, '\0')},
                                    {"Str1", 0x0C, length_word_data("say \"hi\"\r\n\x1B[2J\\")}},
                                   "tab\there \"q\" \\\r\n")
                        .bytes}},
         .arguments = {"odd.85g"},
         .standard_output = "odd.85g: TI-85 link file, 2 variables, checksum ok\n"
                            "  comment \"tab\\x09here \\x22q\\x22 \\x5C\\x0D\\x0A\"\n"
                            "  x\\x7F     real            10 bytes\n"
                            "  Str1      string          17 bytes  text "
                            "\"say \\x22hi\\x22\\x0D\\x0A\\x1B[2J\\x5C\"\n"},
        // What the first left in the buffer beyond the second's end is no
        // part of it.
        {.label = "a file cut inside its checksum after a whole one",
         .files = {{"sound.85g", sound_file()},
                   {"cut.85g", sound_file().substr(0, sound_file().size() - 1)}},
         .arguments = {"sound.85g", "cut.85g"},
         .status = 1,
         .standard_output =
             sound + "cut.85g: TI-85 link file, 1 variable, checksum cut off, 1 fault\n"
                     "  comment \"Machine code stored as a string.    VX 1.0\"\n"
                     "  demo      string          10 bytes  plain ZShell 4.0 program, title \"Hi\" "
                     "(2 bytes), object 4 bytes, check byte ok\n"
                     "  offset 78: file ends after 1 of the 2 bytes of the file checksum\n"},
        {.label = "a file that cannot be opened, and the others still looked at",
         .files = {{"sound.85g", sound_file()}},
         .arguments = {"missing.85g", "sound.85g"},
         .status = 66,
         .standard_output = sound,
         .standard_error = vxinfo_cannot_open("missing.85g", ENOENT) + "\n"},
        {.label = "quiet",
         .files = {{"sound.85g", sound_file()}, {"damaged.85g", damaged_file()}},
         .arguments = {"-q", "sound.85g", "damaged.85g"},
         .status = 1},
        {.label = "a bad command line",
         .arguments = {"--bogus", "sound.85g"},
         .status = 64,
         .standard_error = "vxinfo: unknown option '--bogus'\n" + std::string(kTryHelp)},
        {.label = "extraction into a directory",
         .files = {{"sound.85g", sound_file()}},
         .directories = {"out"},
         .arguments = {"-x", "-C", "out", "sound.85g"},
         .standard_output = sound + "    wrote out/demo.obj, packed again by: vxpack demo\n",
         .written = {{"out/demo.obj", demo_object}}},
        {.label = "an existing file kept without --force",
         .files = {{"sound.85g", sound_file()}, {"demo.obj", "older"}},
         .arguments = {"--extract", "sound.85g"},
         .status = 73,
         .standard_output = sound,
         .standard_error = vxinfo_not_overwritten("demo.obj") + "\n"},
        {.label = "an existing file replaced with --force",
         .files = {{"sound.85g", sound_file()}, {"demo.obj", "older"}},
         .arguments = {"-xf", "sound.85g"},
         .standard_output = sound + "    wrote demo.obj, packed again by: vxpack demo\n",
         .written = {{"demo.obj", demo_object}}},
        {.label = "a damaged program not extracted without --force",
         .files = {{"damaged.85g", damaged_file()}},
         .arguments = {"-x", "damaged.85g"},
         .status = 1,
         .standard_output = damaged,
         .standard_error = "vxinfo: damaged.85g: variable \"demo\" not extracted: it is damaged "
                           "(--force extracts it all the same)\n"},
        {.label = "names that lead out of the directory or to a device",
         .files = {{"hostile.85g", make_link_file(hostile).bytes}},
         .directories = {"out"},
         .arguments = {"-xf", "-C", "out", "hostile.85g"},
         .status = 1,
         .standard_output =
             "hostile.85g: TI-85 link file, 10 variables, checksum ok\n"
             "  comment \"Made by the vxinfo tests\"\n" +
             hostile_line("../x", 6) + hostile_line("a\\x5Cb", 4) + hostile_line("C:x", 7) +
             hostile_line("a\\x1F", 5) + hostile_line("CON", 7) + hostile_line("nul.txt", 3) +
             hostile_line("Com1", 6) + hostile_line("lpt9.x", 4) + hostile_line("safe", 6) +
             "    wrote out/safe.obj, packed again by: vxpack safe\n" +
             hostile_line("del\\x7F", 3) +
             "    wrote out/del\\x7F.obj (a path no command can carry), packed again under a "
             "name a command can give vxpack by: vxpack NAME\n",
         .standard_error = refused("../x", "it holds '/'") + refused("a\\x5Cb", "it holds '\\'") +
                           refused("C:x", "it holds ':'") +
                           refused("a\\x1F", "it holds a control byte") +
                           refused("CON", "it names a device on Windows") +
                           refused("nul.txt", "it names a device on Windows") +
                           refused("Com1", "it names a device on Windows") +
                           refused("lpt9.x", "it names a device on Windows"),
         .written = {{"out/safe.obj", kHostileObject}, {"out/del\x7F.obj", kHostileObject}}},
    };
  }();
  // The reference stays good to the end of the program, so tests may keep pointers to single
  // cases.
  return cases;
}

// Makes the case's files and directories in `directory`; the snapshot of
// it before the run.
inline Snapshot prepare_run_case(const RunCase& c, const std::filesystem::path& directory) {
  // Names are taken relative to `directory`, here and in the checks after the run.
  for (const auto& [name, bytes] : c.files) write_file(directory / name, bytes);
  for (const std::string& name : c.directories) std::filesystem::create_directory(directory / name);
  // Taken last, so that the inputs count as there before the run. Taken any earlier, they would
  // look like files the run had left.
  return snapshot(directory);
}

// The run against the case: its status, every byte of its output, the files
// it wrote and that nothing else in `directory` changed.
inline void expect_run_case_outcome(const RunCase& c, const std::filesystem::path& directory,
                                    const Snapshot& before, int status,
                                    const std::string& standard_output,
                                    const std::string& standard_error) {
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(standard_output, c.standard_output);
  EXPECT_EQ(standard_error, c.standard_error);
  // A copy, since names are struck from it below while `before` stays the caller's.
  Snapshot expected = before;
  // Taken ahead of the checks, and after the run has ended, or files still to come would be
  // missed.
  Snapshot after = snapshot(directory);
  for (const auto& [name, bytes] : c.written) {
    EXPECT_EQ(read_file(directory / name), bytes) << name;
    // Matters for a file that was replaced: demo.obj held "older" before the run, and its old
    // entry must go from this side as the new one goes from the other. For a file that is new
    // there is nothing to remove, which is no error.
    expected.erase(name);
    // erase returns how many entries it removed, so anything but 1 means the run did not leave the
    // file. A name listed twice in a case would fail here the second time.
    EXPECT_EQ(after.erase(name), 1u) << name << " is not there";
  }
  for (const std::string& name : c.made_directories) {
    EXPECT_TRUE(std::filesystem::is_directory(directory / name)) << name;
    // Only the directory's own entry goes. Files the run put into it have to be listed in
    // `written`, as dd/hello.obj is, or they remain for the comparison below.
    EXPECT_EQ(after.erase(name), 1u) << name << " is not there";
  }
  // Catches what no list names: a temporary file left behind, an input removed, or an object
  // written although the case expects a refusal.
  EXPECT_EQ(after, expected) << "something else changed, or a new file was left";
}

}  // namespace vxpack::testing
