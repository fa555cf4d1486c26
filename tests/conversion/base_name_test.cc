// The base name is used exactly as typed: for both file names and as the
// variable's name inside the group file.
#include <gtest/gtest.h>

#include "conversion/conversion_support.h"

namespace vxpack::testing::conversion {
namespace {

namespace fs = std::filesystem;

// One base name and the files it should lead to. The base name is resolved from run_in, but the
// paths below start at the test's directory: "../up/prog" run in "work" means "up/prog.obj".
struct BaseNameCase {
  const char* label;
  std::string base_name;
  // Relative to the test's directory.
  std::string object_path;
  std::string group_path;
  std::string run_in = ".";
  // Another object file the run must not take instead.
  std::string decoy_path = "";
  std::vector<std::string> keywords = {};
  // What a run without keywords writes; a case that passes vx has to set 0xDD along with it.
  std::uint8_t flag_byte = 0xFD;
  // The base name is the test directory's absolute path joined with
  // `base_name`.
  bool absolute = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failed case
// instead of the struct's raw bytes.
void PrintTo(const BaseNameCase& name_case, std::ostream* out) { *out << name_case.label; }

class BaseNames : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(BaseNames, NameBothFilesAndTheVariable) {
  const BaseNameCase& name_case = GetParam();
  TempDir dir;
  // The decoy below has a title of the same length and so the same size. The reported size could
  // not tell the two apart; the comparison of the group file's contents does.
  const std::string object = make_object("NAMED", 100);
  fs::create_directories((dir / name_case.object_path).parent_path());
  // Made before the files are written, since a decoy may lie in it, as "work/prog.obj" does.
  fs::create_directories(dir / name_case.run_in);
  write_file(dir / name_case.object_path, object);
  if (!name_case.decoy_path.empty()) write_file(dir / name_case.decoy_path, make_object("DECOY", 100));
  // The absolute name has to be put together here, because the temporary directory's path is not
  // known when the cases are listed.
  const std::string base_name =
      name_case.absolute ? (dir.path() / name_case.base_name).string() : name_case.base_name;
  std::vector<std::string> arguments{base_name};
  arguments.insert(arguments.end(), name_case.keywords.begin(), name_case.keywords.end());
  // Taken once the inputs are in place, so that the later comparison also shows a change to the
  // object or the decoy.
  const Snapshot before = snapshot(dir.path());

  const RunResult result = run_vxpack(arguments, {.directory = dir / name_case.run_in});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(console_lines(result.standard_error), done_lines(object.size()));
  // An ASSERT, so that a missing group file ends the test here and is not read below.
  ASSERT_TRUE(fs::is_regular_file(dir / name_case.group_path));
  EXPECT_EQ(read_file(dir / name_case.group_path),
            expected_group_file(base_name, object, name_case.flag_byte));
  // Nothing else appeared or changed.
  Snapshot after = snapshot(dir.path());
  // The path is normalized to match the snapshot's key. If the group file had landed elsewhere, it
  // would stay in the map and the comparison would fail.
  after.erase(fs::path(name_case.group_path).lexically_normal().string());
  EXPECT_EQ(after, before);
}

// The directory and the slash count towards the length, because the whole base name becomes the
// variable's name. The assertion below checks the sum alone, so its numbers must be kept in step
// with this string.
const std::string kLongestName = std::string(100, 'a') + "/" + std::string(86, 'b');
static_assert(100 + 1 + 86 == 187);

// Cases that look like options or keywords show that the first word is taken as a file name
// whatever it says: "--help" packs "--help.obj". The labels become part of the test names, so they
// must be unique and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Conversion, BaseNames,
    ::testing::Values(
        BaseNameCase{.label = "capitals_kept", .base_name = "CONTRAST", .object_path = "CONTRAST.obj",
                     .group_path = "CONTRAST.85g", .decoy_path = "contrast.obj"},
        BaseNameCase{.label = "mixed_case_kept", .base_name = "ConTrast", .object_path = "ConTrast.obj",
                     .group_path = "ConTrast.85g", .decoy_path = "CONTRAST.obj"},
        BaseNameCase{.label = "directory_part", .base_name = "sub/Prog", .object_path = "sub/Prog.obj",
                     .group_path = "sub/Prog.85g", .decoy_path = "Prog.obj"},
        BaseNameCase{.label = "nested_directories", .base_name = "a/b/c/x", .object_path = "a/b/c/x.obj",
                     .group_path = "a/b/c/x.85g"},
        BaseNameCase{.label = "dot_directory", .base_name = "./prog", .object_path = "prog.obj",
                     .group_path = "prog.85g"},
        BaseNameCase{.label = "parent_directory", .base_name = "../up/prog", .object_path = "up/prog.obj",
                     .group_path = "up/prog.85g", .run_in = "work", .decoy_path = "work/prog.obj"},
        BaseNameCase{.label = "absolute_path", .base_name = "abs/Prog", .object_path = "abs/Prog.obj",
                     .group_path = "abs/Prog.85g", .run_in = "elsewhere", .absolute = true},
        BaseNameCase{.label = "already_ends_in_obj", .base_name = "prog.obj", .object_path = "prog.obj.obj",
                     .group_path = "prog.obj.85g", .decoy_path = "prog.obj"},
        BaseNameCase{.label = "other_extension", .base_name = "prog.85g", .object_path = "prog.85g.obj",
                     .group_path = "prog.85g.85g"},
        BaseNameCase{.label = "bytes_above_0x7f", .base_name = "caf\xC3\xA9\x80\xFF",
                     .object_path = "caf\xC3\xA9\x80\xFF.obj", .group_path = "caf\xC3\xA9\x80\xFF.85g"},
        BaseNameCase{.label = "looks_like_long_option", .base_name = "--help", .object_path = "--help.obj",
                     .group_path = "--help.85g"},
        BaseNameCase{.label = "looks_like_short_option", .base_name = "-h", .object_path = "-h.obj",
                     .group_path = "-h.85g", .keywords = {"vx"}, .flag_byte = 0xDD},
        BaseNameCase{.label = "keyword_alone", .base_name = "lib", .object_path = "lib.obj",
                     .group_path = "lib.85g"},
        BaseNameCase{.label = "keyword_then_keyword", .base_name = "end", .object_path = "end.obj",
                     .group_path = "end.85g", .keywords = {"vx"}, .flag_byte = 0xDD},
        BaseNameCase{.label = "longest_name", .base_name = kLongestName, .object_path = kLongestName + ".obj",
                     .group_path = kLongestName + ".85g"}),
    [](const auto& info) { return std::string(info.param.label); });

// The longest name beside the largest object it allows: every length field
// at its top, the data-section length 0xFFFF.
TEST(ConversionLimits, LongestNameWithLargestObjectFillsEveryField) {
  TempDir dir;
  // The 4 stands for the title "BIG" and one byte more, which make_object adds to the 65330 asked
  // for. The object has 65334 bytes, and 65334 + 187 + 14 = 65535.
  const std::string object = make_object("BIG", 65521 - 187 - 4);
  // Stops the test if the helper's sizes change, since the run would then no longer be at the
  // limit.
  ASSERT_EQ(object.size() + kLongestName.size() + 14, 65535u);
  fs::create_directories((dir / kLongestName).parent_path());
  write_file(dir / (kLongestName + ".obj"), object);

  const RunResult result = run_vxpack({kLongestName, "lib"}, {.directory = dir.path()});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(console_lines(result.standard_error), done_lines(object.size()));
  const std::string file = read_file(dir / (kLongestName + ".85g"));
  // The length field at offset 53 ends the 55 bytes ahead of the data section; 65535 bytes of data
  // and a checksum of 2 make 65592.
  EXPECT_EQ(file.size(), 65592u);
  EXPECT_EQ(file.substr(53, 2), "\xFF\xFF");
  // 0x66 is the flag byte expected for the keyword lib.
  EXPECT_EQ(file, expected_group_file(kLongestName, object, 0x66));
}

}  // namespace
}  // namespace vxpack::testing::conversion
