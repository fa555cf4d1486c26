// vxinfo's command line by table: options anywhere before "--", clusters
// and values, the errors, and the file names picked out in order.
#include "vxinfo/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vxpack::vxinfo {
namespace {

// Runs read_command_line over tables of words and compares the options, the error and the word the
// error names. Words plays the part of argv: it owns the strings and hands out pointers to them,
// so it must outlive the results read from it, and its text must not change once built. The file
// names are not listed in the parsed options, which only count them; file_names gets them by
// walking the same words again with FileNames. The two walks must therefore agree on which words
// are options, values or files.
struct Words {
  explicit Words(std::vector<std::string> list) : text(std::move(list)) {
    // The pointers are taken once the strings are in their final place. A copy of a Words would
    // still point into the strings of the one it was copied from.
    for (const auto& word : text) pointers.push_back(word.c_str());
  }
  std::span<const char* const> span() const { return pointers; }
  std::vector<std::string> text;
  std::vector<const char*> pointers;
};

std::vector<std::string> file_names(const Words& words) {
  std::vector<std::string> names;
  FileNames cursor(words.span());
  while (const char* name = cursor.next()) names.emplace_back(name);
  return names;
}

TEST(CommandLine, ReadsOptionsAndFileNamesInTheUsualStyle) {
  struct Case {
    std::vector<std::string> words;
    Options expected;
    std::vector<std::string> files;
  };
  // Fields left out of an expected Options keep their defaults, so each row also says that nothing
  // else was set. In "--directory -q a" the -q is the directory's value and does not set quiet;
  // after "--" even --help is a file name, and a second "--" is one too.
  const Case cases[] = {
      {{"a.85g"}, {.file_count = 1}, {"a.85g"}},
      {{"-q", "a.85g", "b.85g"}, {.quiet = true, .file_count = 2}, {"a.85g", "b.85g"}},
      {{"a.85g", "--quiet"}, {.quiet = true, .file_count = 1}, {"a.85g"}},
      {{"-xf", "a"}, {.extract = true, .force = true, .file_count = 1}, {"a"}},
      {{"-x", "-C", "out", "a"}, {.extract = true, .directory = "out", .file_count = 1}, {"a"}},
      {{"-xCout", "a"}, {.extract = true, .directory = "out", .file_count = 1}, {"a"}},
      {{"--extract", "--directory=out dir", "a"},
       {.extract = true, .directory = "out dir", .file_count = 1},
       {"a"}},
      {{"--extract", "--directory", "-q", "a"},
       {.extract = true, .directory = "-q", .file_count = 1},
       {"a"}},
      {{"--", "-q", "--help"}, {.file_count = 2}, {"-q", "--help"}},
      {{"-q", "--", "--", "-"}, {.quiet = true, .file_count = 2}, {"--", "-"}},
      {{"-"}, {.file_count = 1}, {"-"}},
      {{"--help"}, {.help = true}, {}},
      {{"-h", "a.85g"}, {.help = true}, {}},
      {{"--version"}, {.version = true}, {}},
  };
  for (const Case& c : cases) {
    const Words words(c.words);
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const CommandLine line = read_command_line(words.span());
    ASSERT_EQ(line.error, CommandLineError::none) << line.word;
    // With help asked for, the other options and the file count are not compared, so the row with
    // "-h" and a file promises nothing about that file.
    if (c.expected.help) {
      EXPECT_TRUE(line.options.help);
      continue;
    }
    EXPECT_EQ(line.options.quiet, c.expected.quiet);
    EXPECT_EQ(line.options.extract, c.expected.extract);
    EXPECT_EQ(line.options.force, c.expected.force);
    EXPECT_EQ(line.options.version, c.expected.version);
    EXPECT_EQ(line.options.directory, c.expected.directory);
    EXPECT_EQ(line.options.file_count, c.expected.file_count);
    // Checks the second walk against the first: for "-x -C out a" it must skip "out" as the value
    // of -C and give only "a", matching the count of 1.
    EXPECT_EQ(file_names(words), c.files);
  }
}

TEST(CommandLine, RefusesWhatItDoesNotKnowOrMisses) {
  struct Case {
    std::vector<std::string> words;
    CommandLineError error;
    std::string word;
  };
  // A bad short option is named by its letter alone, also from within a cluster, so "-qxz" gives
  // "z". A long one is named with its dashes but without the value: "--bogus=1" gives "--bogus".
  // The last two rows show that asking for help, before or after the mistake, does not hide it.
  const Case cases[] = {
      {{}, CommandLineError::no_file, ""},
      {{"-q"}, CommandLineError::no_file, ""},
      {{
           "--",
       },
       CommandLineError::no_file,
       ""},
      {{"-z", "a"}, CommandLineError::unknown_option, "z"},
      {{"-qxz", "a"}, CommandLineError::unknown_option, "z"},
      {{"--bogus", "a"}, CommandLineError::unknown_option, "--bogus"},
      {{"--bogus=1", "a"}, CommandLineError::unknown_option, "--bogus"},
      {{"--quie", "a"}, CommandLineError::unknown_option, "--quie"},
      {{"--quiet=yes", "a"}, CommandLineError::unexpected_value, "--quiet"},
      {{"a", "-x", "-C"}, CommandLineError::missing_value, "C"},
      {{"a", "-x", "--directory"}, CommandLineError::missing_value, "--directory"},
      {{"a", "-x", "--directory="}, CommandLineError::missing_value, "--directory"},
      {{"-C", "out", "a"}, CommandLineError::needs_extract, ""},
      {{"-f", "a"}, CommandLineError::needs_extract, ""},
      {{"-z", "--help"}, CommandLineError::unknown_option, "z"},
      {{"-h", "--bogus"}, CommandLineError::unknown_option, "--bogus"},
  };
  for (const Case& c : cases) {
    const Words words(c.words);
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const CommandLine line = read_command_line(words.span());
    EXPECT_EQ(line.error, c.error);
    EXPECT_EQ(line.word, c.word);
  }
}

}  // namespace
}  // namespace vxpack::vxinfo
