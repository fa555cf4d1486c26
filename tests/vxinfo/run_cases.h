// Runs of vxinfo with every byte of their output given: the report, the
// messages, the exit status and the files an extraction leaves. The same
// table holds on every system the binary is built for, so that a report
// made on Windows is the one made on Linux, line ends and the quoting of
// bytes that are no text included.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "link_file_maker.h"
#include "support/files.h"
#include "support/worked_examples.h"

namespace vxpack::testing {

struct RunCase {
  std::string label;
  // Made in the run's directory before it: files with their bytes, then
  // directories.
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> directories;
  std::vector<std::string> arguments;
  int status = 0;
  std::string standard_output;
  std::string standard_error;
  // Files that are there after the run, with their bytes, that were not
  // before or held other bytes; nothing else may have changed.
  std::vector<std::pair<std::string, std::string>> written;
};

namespace run_cases_detail {

inline std::string sound_file() { return worked_examples()[0].file; }

inline std::string damaged_file() {
  std::string bytes = sound_file();
  bytes[76] = static_cast<char>(bytes[76] + 1);  // the check byte
  return bytes;
}

inline constexpr std::string_view kSoundBlock =
    "sound.85g: TI-85 link file, 1 variable, checksum ok\n"
    "  comment \"Machine code stored as a string.    VX 1.0\"\n"
    "  demo      string          10 bytes  plain ZShell 4.0 program, title \"Hi\" (2 bytes), "
    "object 4 bytes, check byte ok\n";

inline constexpr std::string_view kDamagedBlock =
    "damaged.85g: TI-85 link file, 1 variable, checksum bad, 2 faults\n"
    "  comment \"Machine code stored as a string.    VX 1.0\"\n"
    "  offset 77: file checksum 0x04CE, data section sums to 0x04CF\n"
    "  demo      string          10 bytes  plain ZShell 4.0 program, title \"Hi\" (2 bytes), "
    "object 4 bytes, check byte bad\n"
    "    offset 76: check byte 0x7D, title length and object sum to 0x7C\n";

inline constexpr std::string_view kTryHelp = "Try 'vxinfo --help' for more information.\n";

// A program of a title "Ev", stored under each of these names, the last
// two of which are the only ones that may be file names.
inline const std::vector<std::string>& hostile_names() {
  static const std::vector<std::string> names = {"../x",    "a\\b", "C:x",    "a\x1F", "CON",
                                                 "nul.txt", "Com1", "lpt9.x", "safe",  "del\x7F"};
  return names;
}
inline const std::string kHostileObject("Ev\0\x01", 4);

}  // namespace run_cases_detail

inline const std::vector<RunCase>& run_cases() {
  using namespace run_cases_detail;
  static const std::vector<RunCase> cases = [] {
    const std::string sound(kSoundBlock);
    const std::string damaged(kDamagedBlock);
    const std::string demo_object = worked_examples()[0].object;

    std::vector<MadeVariable> hostile;
    for (const std::string& name : hostile_names()) {
      hostile.push_back({name, 0x0C, shell_program_data(kHostileObject, 0xFD)});
    }
    // "  NAME      string          10 bytes  plain ZShell 4.0 program, ..."
    const auto hostile_line = [](std::string shown, std::size_t padding) {
      return "  " + shown + std::string(padding, ' ') +
             "string          10 bytes  plain ZShell 4.0 program, title \"Ev\" (2 bytes), "
             "object 4 bytes, check byte ok\n";
    };
    const auto refused = [](std::string shown, std::string reason) {
      return "vxinfo: hostile.85g: variable \"" + shown +
             "\" not extracted: its name cannot be a file name, " + reason + "\n";
    };

    return std::vector<RunCase>{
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
         .standard_error = "vxinfo: missing.85g: cannot open: no such file or directory\n"},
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
         .standard_error = "vxinfo: demo.obj exists, not overwritten (--force replaces it)\n"},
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
  return cases;
}

// Makes the case's files and directories in `directory`; the snapshot of
// it before the run.
inline Snapshot prepare_run_case(const RunCase& c, const std::filesystem::path& directory) {
  for (const auto& [name, bytes] : c.files) write_file(directory / name, bytes);
  for (const std::string& name : c.directories) std::filesystem::create_directory(directory / name);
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
  Snapshot expected = before;
  Snapshot after = snapshot(directory);
  for (const auto& [name, bytes] : c.written) {
    EXPECT_EQ(read_file(directory / name), bytes) << name;
    expected.erase(name);
    EXPECT_EQ(after.erase(name), 1u) << name << " is not there";
  }
  EXPECT_EQ(after, expected) << "something else changed, or a new file was left";
}

}  // namespace vxpack::testing
