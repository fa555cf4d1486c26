// Runs that succeed: the console lines, the exit status and every byte of
// the group file, for objects of telling sizes and for the keywords.
#include <gtest/gtest.h>

#include <set>

#include "conversion/conversion_support.h"

namespace vxpack::testing::conversion {
namespace {

TEST(ConversionRun, ContrastWithStartAndEndGivesTheWholeFile) {
  TempDir dir;
  const std::string object = make_object("CONTRAST", 291);
  ASSERT_EQ(object.size(), 300u);
  write_file(dir / "contrast.obj", object);

  const RunResult result = run_vxpack({"contrast", "start", "end"}, {.directory = dir.path()});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(console_lines(result.standard_error), done_lines(300));
  EXPECT_EQ(result.standard_output, "");
  const std::string file = read_file(dir / "contrast.85g");
  ASSERT_EQ(file.size(), 379u);
  EXPECT_EQ(static_cast<unsigned char>(file[flag_byte_offset(8)]), 0x3D);
  EXPECT_EQ(file, expected_group_file("contrast", object, 0x3D));
  EXPECT_EQ(read_file(dir / "contrast.obj"), object);
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"contrast.85g", "contrast.obj"}));
}

struct ObjectShape {
  const char* label;
  std::size_t title_length;
  std::size_t code_length;
};

void PrintTo(const ObjectShape& shape, std::ostream* out) { *out << shape.label; }

class ObjectSizes : public ::testing::TestWithParam<ObjectShape> {};

// Sizes around the 2048-byte block and at the format's ends; the progress
// line is the one that stands last, and the file is complete whatever the
// number of blocks.
TEST_P(ObjectSizes, ConvertWholeWithTheFinalProgressLine) {
  const ObjectShape& shape = GetParam();
  TempDir dir;
  const std::string object = make_object(std::string(shape.title_length, 'T'), shape.code_length);
  write_file(dir / "prog.obj", object);

  const RunResult result = run_vxpack({"prog"}, {.directory = dir.path()});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(console_lines(result.standard_error), done_lines(object.size()));
  EXPECT_EQ(result.standard_output, "");
  const std::string file = read_file(dir / "prog.85g");
  EXPECT_EQ(file.size(), 71 + 4 + object.size());
  EXPECT_EQ(file, expected_group_file("prog", object, 0xFD));
}

INSTANTIATE_TEST_SUITE_P(
    Conversion, ObjectSizes,
    ::testing::Values(ObjectShape{"single_zero_byte", 0, 0},
                      ObjectShape{"three_hundred_bytes", 8, 291},
                      ObjectShape{"one_block_less_one", 5, 2047 - 6},
                      ObjectShape{"exactly_one_block", 5, 2048 - 6},
                      ObjectShape{"one_block_and_one_byte", 5, 2049 - 6},
                      ObjectShape{"exactly_two_blocks", 5, 4096 - 6},
                      ObjectShape{"five_thousand_bytes", 10, 5000 - 11},
                      ObjectShape{"longest_title", 255, 100},
                      ObjectShape{"title_only", 40, 0},
                      ObjectShape{"largest_object_for_the_name", 12, 65521 - 4 - 13}),
    [](const auto& info) { return std::string(info.param.label); });

struct KeywordCase {
  const char* label;
  std::vector<std::string> keywords;
  std::uint8_t flag_byte;
};

void PrintTo(const KeywordCase& keyword_case, std::ostream* out) { *out << keyword_case.label; }

class Keywords : public ::testing::TestWithParam<KeywordCase> {};

// Keywords touch the flag byte and, through it, the file checksum: the
// console and every other byte stay as they are without keywords.
TEST_P(Keywords, ChangeOnlyTheFlagByteAndTheChecksum) {
  const KeywordCase& keyword_case = GetParam();
  TempDir plain_dir, keyword_dir;
  const std::string object = make_object("KEYS", 600);
  write_file(plain_dir / "keys.obj", object);
  write_file(keyword_dir / "keys.obj", object);

  const RunResult plain = run_vxpack({"keys"}, {.directory = plain_dir.path()});
  std::vector<std::string> arguments{"keys"};
  arguments.insert(arguments.end(), keyword_case.keywords.begin(), keyword_case.keywords.end());
  const RunResult with_keywords = run_vxpack(arguments, {.directory = keyword_dir.path()});

  EXPECT_EQ(with_keywords.exit_status, 0);
  EXPECT_EQ(with_keywords.standard_error, plain.standard_error);
  EXPECT_EQ(console_lines(with_keywords.standard_error), done_lines(object.size()));
  const std::string file = read_file(keyword_dir / "keys.85g");
  EXPECT_EQ(file, expected_group_file("keys", object, keyword_case.flag_byte));

  const std::string plain_file = read_file(plain_dir / "keys.85g");
  ASSERT_EQ(file.size(), plain_file.size());
  const std::set<std::size_t> may_differ{flag_byte_offset(4), file.size() - 2, file.size() - 1};
  for (std::size_t at = 0; at < file.size(); ++at) {
    if (!may_differ.contains(at)) {
      EXPECT_EQ(file[at], plain_file[at]) << "offset " << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Conversion, Keywords,
    ::testing::Values(KeywordCase{"none", {}, 0xFD},
                      KeywordCase{"vx", {"vx"}, 0xDD},
                      KeywordCase{"start_end", {"start", "end"}, 0x3D},
                      KeywordCase{"end_start", {"end", "start"}, 0x3D},
                      KeywordCase{"all_three", {"end", "vx", "start"}, 0x1D},
                      KeywordCase{"lib_then_others", {"lib", "vx", "start"}, 0x66},
                      KeywordCase{"lib_not_second", {"vx", "lib"}, 0xDD},
                      KeywordCase{"fifth_argument_ignored", {"a", "b", "c", "end"}, 0xFD},
                      KeywordCase{"capital_letter", {"Lib", "END"}, 0xFD}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ConversionRun, ReplacesAnExistingGroupFileWhole) {
  TempDir dir;
  const std::string object = make_object("NEW", 50);
  write_file(dir / "prog.obj", object);
  // Longer than the new file, so that any byte left over shows.
  write_file(dir / "prog.85g", std::string(10000, '\xAA'));

  const RunResult result = run_vxpack({"prog", "vx"}, {.directory = dir.path()});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(read_file(dir / "prog.85g"), expected_group_file("prog", object, 0xDD));
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"prog.85g", "prog.obj"}));
}

// A file-size limit that the group file just meets is no failure.
TEST(ConversionRun, FitsAFileSizeLimitOfExactlyItsLength) {
  TempDir dir;
  const std::string object = make_object("LIMIT", 4994);
  write_file(dir / "prog.obj", object);

  const RunResult result =
      run_vxpack({"prog"}, {.directory = dir.path(), .file_size_limit = static_cast<long long>(71 + 4 + object.size())});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(console_lines(result.standard_error), done_lines(object.size()));
  EXPECT_EQ(read_file(dir / "prog.85g"), expected_group_file("prog", object, 0xFD));
}

// Only arguments 2 to 4 are looked at, however many follow; and a word is
// split from the next by blanks and control characters also inside one
// argument of the command line.
TEST(ConversionRun, ManyArgumentsAfterTheFourthChangeNothing) {
  TempDir dir;
  const std::string object = make_object("MANY", 20);
  write_file(dir / "prog.obj", object);
  std::vector<std::string> arguments{"prog", "other", "vx", "end"};
  for (int i = 0; arguments.size() < 5000; ++i) arguments.push_back(i % 2 ? "lib" : "start");

  const RunResult result = run_vxpack(arguments, {.directory = dir.path()});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(console_lines(result.standard_error), done_lines(object.size()));
  EXPECT_EQ(read_file(dir / "prog.85g"), expected_group_file("prog", object, 0x5D));
}

TEST(ConversionRun, BlanksInsideOneArgumentSeparateWords) {
  TempDir dir;
  const std::string object = make_object("SPLIT", 20);
  write_file(dir / "prog.obj", object);

  const RunResult result = run_vxpack({"  prog\tstart", "end"}, {.directory = dir.path()});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(read_file(dir / "prog.85g"), expected_group_file("prog", object, 0x3D));
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"prog.85g", "prog.obj"}));
}

// A program started with some of its standard streams closed gets their
// numbers for the files it opens. The console text and the error report
// must never land in the group file that way.
TEST(ConversionRun, ClosedStandardStreamsLeaveTheGroupFileExact) {
  const char* const kClosings[] = {"<&-", ">&-", "2>&-", ">&- 2>&-", "<&- 2>&-", "<&- >&-", "<&- >&- 2>&-"};
  for (const char* closing : kClosings) {
    SCOPED_TRACE(closing);
    TempDir dir;
    const std::string object = make_object("CLOSED", 300);
    write_file(dir / "prog.obj", object);

    const std::string script = std::string("exec \"$0\" prog vx ") + closing;
    const RunResult result = run("/bin/sh", {"-c", script, vxpack_binary()}, {.directory = dir.path()});

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(read_file(dir / "prog.85g") == expected_group_file("prog", object, 0xDD))
        << "the group file holds other bytes";
    EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"prog.85g", "prog.obj"}));
  }
}

}  // namespace
}  // namespace vxpack::testing::conversion
