// Runs that succeed: the console lines, the exit status and every byte of
// the group file, for objects of telling sizes, for the keywords and for
// base names as typed, which name both files, while the variable takes the
// base name's last component.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>

#include "support/console_text.h"
#include "support/group_file.h"
#include "support/keyword_sets.h"
#include "support/objects.h"
#include "support/run_contract.h"
#include "support/subprocess.h"
#include "support/worked_examples.h"

namespace vxpack::testing {
namespace {

namespace fs = std::filesystem;

struct SuccessCase {
  std::string label;
  std::string base_name = "prog";
  std::vector<std::string> keywords = {};
  // When not empty, the command line's pieces as handed over, in place of
  // the base name and the keywords (which name the files all the same).
  std::vector<std::string> pieces = {};
  std::string object;
  // Relative to the test's directory; by default the base name's.
  std::string object_path = "";
  std::string group_path = "";
  std::string run_in = ".";
  // Another object file the run must not take instead.
  std::string decoy_path = "";
  std::optional<std::string> existing_group_file = std::nullopt;
  long long file_size_limit = -1;
  std::uint8_t flag_byte = 0xFD;
  // The words after the base name that change nothing, named after "Done.".
  IgnoredWords ignored = {};
  // The base name is the test directory's absolute path joined with
  // `base_name`.
  bool absolute = false;
  // The variable's name in the group file; by default the base name.
  std::string variable_name = "";
  // A file worked out by hand; else the one the tests' own encoder lays out.
  std::optional<std::string> file = std::nullopt;
  // The lines after the ignored words' that say what the object looks like;
  // by default the title's, where it is no text.
  std::optional<std::vector<std::string>> notes = std::nullopt;
};

void PrintTo(const SuccessCase& success, std::ostream* out) { *out << success.label; }

class Successes : public ::testing::TestWithParam<SuccessCase> {};

TEST_P(Successes, WriteTheWholeGroupFileAndNothingElse) {
  const SuccessCase& success = GetParam();
  TempDir dir;
  const std::string object_path =
      success.object_path.empty() ? success.base_name + ".obj" : success.object_path;
  const std::string group_path =
      success.group_path.empty() ? success.base_name + ".85g" : success.group_path;
  fs::create_directories((dir / object_path).parent_path());
  fs::create_directories(dir / success.run_in);
  write_file(dir / object_path, success.object);
  if (!success.decoy_path.empty()) write_file(dir / success.decoy_path, make_object("DECOY", 100));
  if (success.existing_group_file) write_file(dir / group_path, *success.existing_group_file);
  const std::string base_name =
      success.absolute ? (dir.path() / success.base_name).string() : success.base_name;
  std::vector<std::string> arguments = success.pieces;
  if (arguments.empty()) {
    arguments.push_back(base_name);
    arguments.insert(arguments.end(), success.keywords.begin(), success.keywords.end());
  }
  Snapshot before = snapshot(dir.path());

  const RunResult result = run_vxpack(
      arguments, {.directory = dir / success.run_in, .file_size_limit = success.file_size_limit});

  const std::string variable_name =
      success.variable_name.empty() ? success.base_name : success.variable_name;

  EXPECT_EQ(result.exit_status, 0);
  std::vector<std::string> notes = ignored_notes(base_name, success.ignored);
  for (const std::string& note : success.notes.value_or(title_notes_of(success.object))) {
    notes.push_back(note);
  }
  const std::vector<std::string> lines = done_lines(success.object.size(), notes);
  EXPECT_EQ(console_lines(result.standard_error), lines);
  EXPECT_EQ(result.standard_output, "");
  ASSERT_TRUE(fs::is_regular_file(dir / group_path));
  const std::string file = read_file(dir / group_path);
  EXPECT_EQ(file.size(), group_file_length(variable_name.size(), success.object.size()));
  EXPECT_TRUE(file == success.file.value_or(
                          expected_group_file(variable_name, success.object, success.flag_byte)))
      << "the group file holds other bytes";
  EXPECT_EQ(read_group_file(file).fields.name, variable_name);
  // Nothing else appeared or changed; the object file is only read.
  const std::string group_key = fs::path(group_path).lexically_normal().generic_string();
  Snapshot after = snapshot(dir.path());
  after.erase(group_key);
  before.erase(group_key);
  EXPECT_EQ(after, before);
}

std::string test_name(std::string label) {
  for (char& c : label) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return label;
}

std::vector<SuccessCase> run_cases() {
  std::vector<SuccessCase> cases = {
      {.label = "typical_run",
       .base_name = "contrast",
       .keywords = {"start", "end"},
       .object = make_object("CONTRAST", 291),
       .flag_byte = 0x3D},
      // Sizes around the blocks of the copy and at the format's ends.
      {.label = "single_zero_byte", .object = object_of_size(1)},
      {.label = "one_block_less_one", .object = object_of_size(kBlockSize - 1)},
      {.label = "exactly_one_block", .object = object_of_size(kBlockSize)},
      {.label = "one_block_and_one_byte", .object = object_of_size(kBlockSize + 1)},
      {.label = "exactly_two_blocks", .object = object_of_size(2 * kBlockSize)},
      {.label = "five_thousand_bytes", .object = object_of_size(5000, "FIVE THOUSAND")},
      {.label = "longest_title", .object = make_object(std::string(255, 'T'), 100)},
      {.label = "title_only", .object = make_object(std::string(40, 'T'), 0)},
      {.label = "largest_object_for_the_name", .object = object_of_size(65521 - 4, "LARGEST")},
      // A colon first, but a zero byte among the first 256: a raw object,
      // never Intel HEX, however much it looks like a text.
      {.label = "title_starting_with_a_colon_is_raw", .object = make_object(":10000000", 100)},
      // (Appended, not ":" + std::string: g++ 12 at -O3 warns of an overlap
      // that cannot happen.)
      {.label = "colon_first_and_zero_as_256th_byte_is_raw",
       .object = make_object(std::string(":").append(254, 'F'), 50)},
      // Longer than the new file, so that any byte left over shows.
      {.label = "replaces_an_existing_group_file_whole",
       .keywords = {"vx"},
       .object = make_object("NEW", 50),
       .existing_group_file = std::string(10000, '\xAA'),
       .flag_byte = 0xDD},
      // A file-size limit that the group file just meets is no failure.
      {.label = "fits_a_file_size_limit_of_exactly_its_length",
       .object = object_of_size(5000),
       .file_size_limit = static_cast<long long>(group_file_length(4, 5000))},
      // A word is split from the next by blanks and control characters also
      // inside one piece of the command line.
      {.label = "blanks_inside_one_argument_separate_words",
       .pieces = {"  prog\tstart", "end"},
       .object = make_object("SPLIT", 20),
       .flag_byte = 0x3D},
  };
  // An object whose bytes are another format's is packed as it is, with a
  // note that names the format; a title that merely starts with the same
  // letters gets none.
  const std::string png = from_hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52");
  std::string windows_program(0x80, '\0');
  windows_program.replace(0, 2, "MZ");
  windows_program[0x3C] = '\x40';
  windows_program.replace(0x40, 4, std::string("PE\0\0", 4));
  cases.push_back(
      {.label = "png_image_is_named",
       .object = png,
       .notes = std::vector<std::string>{known_format_note("prog.obj", "a PNG image")}});
  cases.push_back(
      {.label = "link_file_is_named",
       .object = expected_group_file("hello", make_object("Hello", 30), 0xFD),
       .notes = std::vector<std::string>{known_format_note("prog.obj", "a TI-85 link file")}});
  cases.push_back(
      {.label = "windows_program_is_named",
       .object = windows_program,
       .notes = std::vector<std::string>{known_format_note("prog.obj", "a Windows executable")}});
  cases.push_back(
      {.label = "note_follows_the_ignored_words",
       .keywords = {"VX"},
       .object = from_hex("7F 45 4C 46 02 01 01 00"),
       .ignored = {.meant = {{"VX", "vx"}}},
       .notes = std::vector<std::string>{known_format_note("prog.obj", "an ELF executable")}});
  cases.push_back({.label = "title_that_starts_as_a_format_name_is_no_format",
                   .object = make_object("MZ PE", 100)});
  cases.push_back({.label = "title_that_starts_as_a_signature_prefix_is_no_format",
                   .object = make_object("**TI85", 100)});
  // A title that is no text is most likely code where the title should be:
  // packed all the same, with a note that shows it as reason lines show
  // names. Printable ASCII, blank and tilde included, is text.
  cases.push_back({.label = "title_of_code_is_noted",
                   .object = from_hex("CD 09 8C 3A 21 00 C9 3E 01"),
                   .notes = std::vector<std::string>{title_note("\\xCD\\x09\\x8C:!")}});
  cases.push_back({.label = "title_with_a_delete_is_noted",
                   .object = make_object("AB\x7F", 10),
                   .notes = std::vector<std::string>{title_note("AB\\x7F")}});
  cases.push_back({.label = "title_with_a_control_is_noted",
                   .object = make_object("\x1F"
                                         "A",
                                         10),
                   .notes = std::vector<std::string>{title_note("\\x1FA")}});
  cases.push_back({.label = "longest_title_with_a_byte_past_ascii_is_noted",
                   .object = make_object(std::string(254, 'T') + "\x80", 10),
                   .notes = std::vector<std::string>{title_note(std::string(254, 'T') + "\\x80")}});
  cases.push_back({.label = "title_with_quote_marks_shows_them_as_hex",
                   .object = make_object("say \"hi\\\x01", 10),
                   .notes = std::vector<std::string>{title_note("say \\x22hi\\x5C\\x01")}});
  cases.push_back({.label = "title_with_quote_marks_is_text",
                   .object = make_object("say \"hi\"", 10),
                   .notes = std::vector<std::string>{}});
  cases.push_back({.label = "title_of_printable_ends_is_text",
                   .object = make_object(" ~", 10),
                   .notes = std::vector<std::string>{}});
  cases.push_back({.label = "empty_title_is_noted_after_the_ignored_words",
                   .keywords = {"vx", "lbi"},
                   .object = object_of_size(30, ""),
                   .flag_byte = 0xDD,
                   .ignored = {.listed = {"lbi"}, .library_past_second_word = true},
                   .notes = std::vector<std::string>{title_note("")}});
  // Only arguments 2 to 4 are looked at, however many follow; the note
  // after "Done." names every word that changed nothing.
  SuccessCase many{.label = "many_arguments_after_the_fourth_change_nothing",
                   .keywords = {"other", "vx", "end"},
                   .object = make_object("MANY", 20),
                   .flag_byte = 0x5D,
                   .ignored = {{"other"}, {}, true}};
  for (int i = 0; many.keywords.size() < 4999; ++i) {
    many.keywords.push_back(i % 2 ? "lib" : "start");
    // lib is named on its own line, once.
    if (many.keywords.back() != "lib") many.ignored.listed.push_back(many.keywords.back());
  }
  cases.push_back(many);
  for (const WorkedExample& example : worked_examples()) {
    cases.push_back({.label = "worked_example_" + test_name(example.label),
                     .base_name = example.name,
                     .keywords = example.keywords,
                     .object = example.object,
                     .flag_byte = example.flag_byte,
                     .file = example.file});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Runs, Successes, ::testing::ValuesIn(run_cases()),
                         [](const auto& info) { return info.param.label; });

// A directory part far longer than a variable name may be.
const std::string kLongDirectory = std::string(100, 'a') + "/" + std::string(78, 'b');

// The base name is used exactly as typed for both file names; the
// variable's name is its last component, the bytes after its last '/'.
// (The names refused, and those no path holds, are in the table of failure
// cases.)
std::vector<SuccessCase> base_name_cases() {
  const std::string object = make_object("NAMED", 100);
  const std::string odd_bytes = "caf\xC3\xA9\x80\xFF";
  return {
      {.label = "capitals_kept",
       .base_name = "CONTRAST",
       .object = object,
       .decoy_path = "contrast.obj"},
      {.label = "mixed_case_kept",
       .base_name = "ConTrast",
       .object = object,
       .decoy_path = "CONTRAST.obj"},
      {.label = "directory_part",
       .base_name = "sub/Prog",
       .object = object,
       .decoy_path = "Prog.obj",
       .variable_name = "Prog"},
      // The usual out-of-tree build.
      {.label = "output_directory",
       .base_name = "out/hello",
       .object = object,
       .decoy_path = "hello.obj",
       .variable_name = "hello"},
      {.label = "nested_directories",
       .base_name = "a/b/c/x",
       .object = object,
       .variable_name = "x"},
      {.label = "dot_directory",
       .base_name = "./prog",
       .object = object,
       .object_path = "prog.obj",
       .group_path = "prog.85g",
       .variable_name = "prog"},
      {.label = "parent_directory",
       .base_name = "../up/prog",
       .object = object,
       .object_path = "up/prog.obj",
       .group_path = "up/prog.85g",
       .run_in = "work",
       .decoy_path = "work/prog.obj",
       .variable_name = "prog"},
      {.label = "parent_directory_alone",
       .base_name = "../prog",
       .object = object,
       .object_path = "prog.obj",
       .group_path = "prog.85g",
       .run_in = "work",
       .variable_name = "prog"},
      {.label = "absolute_path",
       .base_name = "abs/Prog",
       .object = object,
       .object_path = "abs/Prog.obj",
       .group_path = "abs/Prog.85g",
       .run_in = "elsewhere",
       .absolute = true,
       .variable_name = "Prog"},
      {.label = "doubled_slashes",
       .base_name = "sub//deep//x",
       .object = object,
       .object_path = "sub/deep/x.obj",
       .group_path = "sub/deep/x.85g",
       .variable_name = "x"},
      {.label = "already_ends_in_obj",
       .base_name = "prog.obj",
       .object = object,
       .decoy_path = "prog.obj"},
      {.label = "other_extension", .base_name = "prog.85g", .object = object},
      {.label = "bytes_above_0x7f", .base_name = odd_bytes, .object = object},
      {.label = "bytes_above_0x7f_after_a_directory_part",
       .base_name = "d\xE9j\xE0/" + odd_bytes,
       .object = object,
       .variable_name = odd_bytes},
      // Only "--help", "-h" and "--version" alone ask for a text; any other
      // first word is a name, and those three are packed by a path.
      {.label = "looks_like_long_option", .base_name = "--quiet", .object = object},
      {.label = "looks_like_short_option",
       .base_name = "-x",
       .keywords = {"vx"},
       .object = object,
       .flag_byte = 0xDD},
      {.label = "help_option_given_as_a_path",
       .base_name = "./--help",
       .object = object,
       .object_path = "--help.obj",
       .group_path = "--help.85g",
       .variable_name = "--help"},
      {.label = "short_help_option_given_as_a_path",
       .base_name = "./-h",
       .keywords = {"vx"},
       .object = object,
       .object_path = "-h.obj",
       .group_path = "-h.85g",
       .flag_byte = 0xDD,
       .variable_name = "-h"},
      {.label = "keyword_alone", .base_name = "lib", .object = object},
      {.label = "keyword_then_keyword",
       .base_name = "end",
       .keywords = {"vx"},
       .object = object,
       .flag_byte = 0xDD},
      {.label = "one_byte_name", .base_name = "x", .object = object},
      {.label = "eight_byte_name", .base_name = "ABCDEFGH", .object = object},
      {.label = "eight_byte_last_component",
       .base_name = "sub/ABCDEFGH",
       .object = object,
       .variable_name = "ABCDEFGH"},
      {.label = "long_directory_part",
       .base_name = kLongDirectory + "/longname",
       .object = object,
       .variable_name = "longname"},
      // Every length field at its top, the data-section length 0xFFFF.
      {.label = "eight_byte_name_with_the_largest_object",
       .base_name = "sub/longname",
       .keywords = {"lib"},
       .object = object_of_size(65521 - 8, "BIG"),
       .flag_byte = 0x66,
       .variable_name = "longname"},
  };
}

INSTANTIATE_TEST_SUITE_P(BaseNames, Successes, ::testing::ValuesIn(base_name_cases()),
                         [](const auto& info) { return info.param.label; });

class Keywords : public ::testing::TestWithParam<KeywordSet> {};

// Keywords touch the flag byte and, through it, the file checksum: every
// other byte stays as it is without keywords, and so does the console, but
// for the note after "Done." on the words that changed nothing.
TEST_P(Keywords, ChangeOnlyTheFlagByteAndTheChecksum) {
  const KeywordSet& keyword_set = GetParam();
  TempDir plain_dir, keyword_dir;
  const std::string object = make_object("KEYS", 600);
  write_file(plain_dir / "keys.obj", object);
  write_file(keyword_dir / "keys.obj", object);

  const RunResult plain = run_vxpack({"keys"}, {.directory = plain_dir.path()});
  std::vector<std::string> arguments{"keys"};
  arguments.insert(arguments.end(), keyword_set.keywords.begin(), keyword_set.keywords.end());
  const RunResult with_keywords = run_vxpack(arguments, {.directory = keyword_dir.path()});

  EXPECT_EQ(with_keywords.exit_status, 0);
  EXPECT_EQ(console_lines(plain.standard_error), done_lines(object.size()));
  EXPECT_EQ(console_lines(with_keywords.standard_error),
            done_lines(object.size(), ignored_notes("keys", keyword_set.ignored)));
  const std::string file = read_file(keyword_dir / "keys.85g");
  EXPECT_EQ(file, expected_group_file("keys", object, keyword_set.flag_byte));

  const std::string plain_file = read_file(plain_dir / "keys.85g");
  ASSERT_EQ(file.size(), plain_file.size());
  // The header ends with the flag byte and the title length.
  const std::size_t flag_byte_offset = header_length(4) - 2;
  const std::set<std::size_t> may_differ{flag_byte_offset, file.size() - 2, file.size() - 1};
  for (std::size_t at = 0; at < file.size(); ++at) {
    if (!may_differ.contains(at)) {
      EXPECT_EQ(file[at], plain_file[at]) << "offset " << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Conversion, Keywords, ::testing::ValuesIn(keyword_sets()),
                         [](const auto& info) { return info.param.label; });

// A program started with some of its standard streams closed gets their
// numbers for the files it opens. The console text and the error report
// must never land in the group file that way.
TEST(ConversionRun, ClosedStandardStreamsLeaveTheGroupFileExact) {
  const char* const kClosings[] = {"<&-",      ">&-",     "2>&-",        ">&- 2>&-",
                                   "<&- 2>&-", "<&- >&-", "<&- >&- 2>&-"};
  for (const char* closing : kClosings) {
    SCOPED_TRACE(closing);
    TempDir dir;
    const std::string object = make_object("CLOSED", 300);
    write_file(dir / "prog.obj", object);

    const std::string script = std::string("exec \"$0\" prog vx ") + closing;
    const RunResult result =
        run("/bin/sh", {"-c", script, vxpack_binary()}, {.directory = dir.path()});

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(read_file(dir / "prog.85g") == expected_group_file("prog", object, 0xDD))
        << "the group file holds other bytes";
    EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"prog.85g", "prog.obj"}));
  }
}

}  // namespace
}  // namespace vxpack::testing
