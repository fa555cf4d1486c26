// Runs that fail: each refusal at its boundary, the open and create errors,
// an object without a title end and writes cut short by a file-size limit.
// Every one of them leaves the directory exactly as it was: an existing group
// file byte for byte, no new file, no temporary file left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "conversion/conversion_support.h"

namespace vxpack::testing::conversion {
namespace {

namespace fs = std::filesystem;

// Whether the case can run with a group file already in place.
enum class Prior {
  either,
  must_exist,    // the case is about that file
  cannot_exist,  // its directory cannot hold one
  arranged,      // the case puts something else in its place
};

struct FailureCase {
  const char* label;
  std::string base_name = "prog";
  // Makes the inputs; runs after any existing group file is in place.
  std::function<void(const fs::path& dir)> arrange;
  Prior prior = Prior::either;
  bool unprivileged = false;
  long long file_size_limit = -1;
  int exit_status;
  std::vector<std::string> console;
  // When false, the console need only begin with `console`.
  bool whole_console = true;
  std::string standard_output = "";
};

struct FailureRun {
  FailureCase failure;
  bool over_existing_group_file;
};

const std::string kPriorGroupFile = "an earlier group file\n" + std::string(300, '\x5A');
const std::string kNameOf188 = std::string(100, 'a') + "/" + std::string(87, 'b');

void write_object(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  write_file(path, bytes);
}

std::function<void(const fs::path&)> object(const std::string& relative_path, std::string bytes) {
  return [=](const fs::path& dir) { write_object(dir / relative_path, bytes); };
}

std::string report(const char* code_and_place) {
  return std::string("Runtime error ") + code_and_place + ".\r\n";
}

const std::vector<std::string> kCannotOpen{"Error opening file"};
const std::vector<std::string> kCannotCreate{"Error creating file"};
const std::vector<std::string> kNoTitleEnd{"Files opened"};

// A 5000-byte object: under the name prog a 72-byte header goes before it
// and 3 trailer bytes after it.
const std::string kLimitObject = make_object("LIMIT", 5000 - 6);

std::vector<FailureCase> failure_cases() {
  return {
      // The object file cannot be opened.
      {.label = "object_missing", .arrange = [](const fs::path&) {}, .exit_status = 66,
       .console = kCannotOpen},
      {.label = "object_is_a_directory", .arrange = [](const fs::path& dir) { fs::create_directory(dir / "prog.obj"); },
       .exit_status = 66, .console = kCannotOpen},
      {.label = "object_is_a_dangling_link",
       .arrange = [](const fs::path& dir) { fs::create_symlink("gone.obj", dir / "prog.obj"); },
       .exit_status = 66, .console = kCannotOpen},
      {.label = "directory_part_is_a_file", .base_name = "plain/prog",
       .arrange = [](const fs::path& dir) { write_file(dir / "plain", "not a directory"); },
       .prior = Prior::cannot_exist, .exit_status = 66, .console = kCannotOpen},
      {.label = "object_unreadable",
       .arrange =
           [](const fs::path& dir) {
             write_object(dir / "prog.obj", make_object("SECRET", 10));
             fs::permissions(dir / "prog.obj", fs::perms::none);
           },
       .unprivileged = true, .exit_status = 66, .console = kCannotOpen},
      {.label = "name_ending_in_obj_finds_no_obj_obj", .base_name = "prog.obj",
       .arrange = object("prog.obj", make_object("PROG", 10)), .exit_status = 66, .console = kCannotOpen},
      {.label = "long_option_is_a_missing_name", .base_name = "--help", .arrange = [](const fs::path&) {},
       .exit_status = 66, .console = kCannotOpen},
      {.label = "short_option_is_a_missing_name", .base_name = "-h",
       .arrange = object("prog.obj", make_object("PROG", 10)), .exit_status = 66, .console = kCannotOpen},

      // Inputs beyond the format's limits, each one step past its boundary.
      {.label = "name_of_188_bytes", .base_name = kNameOf188,
       .arrange = object(kNameOf188 + ".obj", make_object("PROG", 10)), .exit_status = 65,
       .console = {"Error: name longer than 187 bytes"}},
      {.label = "name_of_188_bytes_without_object", .base_name = kNameOf188,
       .arrange = [](const fs::path& dir) { fs::create_directories((dir / kNameOf188).parent_path()); },
       .exit_status = 65, .console = {"Error: name longer than 187 bytes"}},
      {.label = "object_one_byte_too_large", .arrange = object("prog.obj", make_object("BIG", 65521 - 4 + 1 - 4)),
       .exit_status = 65, .console = {"Error: object file too large"}},
      // Its size in 16 bits would look small.
      {.label = "object_past_64k", .arrange = object("prog.obj", make_object("HUGE", 65536 + 10 - 5)),
       .exit_status = 65, .console = {"Error: object file too large"}},
      {.label = "title_of_256_bytes", .arrange = object("prog.obj", make_object(std::string(256, 'T'), 10)),
       .exit_status = 65, .console = {"Files opened", "Error: title longer than 255 bytes"}},

      // No zero byte ends the title.
      {.label = "object_empty", .arrange = object("prog.obj", ""), .exit_status = 100, .console = kNoTitleEnd,
       .standard_output = report("100 at 0001:0000")},
      {.label = "object_without_zero_byte", .arrange = object("prog.obj", "abc"), .exit_status = 100,
       .console = kNoTitleEnd, .standard_output = report("100 at 0001:0000")},
      {.label = "longest_title_without_zero_byte", .arrange = object("prog.obj", std::string(255, 'T')),
       .exit_status = 100, .console = kNoTitleEnd, .standard_output = report("100 at 0001:0000")},

      // The group file cannot be created.
      {.label = "group_file_is_a_directory",
       .arrange = [](const fs::path& dir) {
         write_object(dir / "prog.obj", make_object("PROG", 10));
         fs::create_directory(dir / "prog.85g");
         write_file(dir / "prog.85g" / "inside", "kept");
       },
       .prior = Prior::arranged, .exit_status = 73, .console = kCannotCreate},
      {.label = "group_file_read_only",
       .arrange =
           [](const fs::path& dir) {
             write_object(dir / "prog.obj", make_object("PROG", 10));
             give_to_unprivileged_user(dir / "prog.85g");
             fs::permissions(dir / "prog.85g", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
           },
       .prior = Prior::must_exist, .unprivileged = true, .exit_status = 73, .console = kCannotCreate},
      {.label = "directory_not_writable", .base_name = "sub/prog",
       .arrange =
           [](const fs::path& dir) {
             write_object(dir / "sub/prog.obj", make_object("PROG", 10));
             fs::permissions(dir / "sub", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
           },
       .unprivileged = true, .exit_status = 73, .console = kCannotCreate},

      // Writes cut short by a file-size limit, at each edge of the header, of
      // the 2048-byte blocks and of the trailer: the place in the report
      // tells which write failed, so the blocks must be exactly 2048 bytes.
      {.label = "size_limit_in_header", .arrange = object("prog.obj", kLimitObject), .file_size_limit = 40,
       .exit_status = 101, .console = {"Files opened"}, .standard_output = report("101 at 0003:0000")},
      {.label = "size_limit_at_header_last_byte", .arrange = object("prog.obj", kLimitObject),
       .file_size_limit = 72 - 1, .exit_status = 101, .console = {"Files opened"},
       .standard_output = report("101 at 0003:0000")},
      {.label = "size_limit_at_first_block_last_byte", .arrange = object("prog.obj", kLimitObject),
       .file_size_limit = 72 + 2048 - 1, .exit_status = 101, .console = {"Files opened"},
       .whole_console = false, .standard_output = report("101 at 0005:0000")},
      {.label = "size_limit_at_second_block_first_byte", .arrange = object("prog.obj", kLimitObject),
       .file_size_limit = 72 + 2048, .exit_status = 101, .console = {"Files opened"},
       .whole_console = false, .standard_output = report("101 at 0005:0001")},
      {.label = "size_limit_at_second_block_last_byte", .arrange = object("prog.obj", kLimitObject),
       .file_size_limit = 72 + 4096 - 1, .exit_status = 101, .console = {"Files opened"},
       .whole_console = false, .standard_output = report("101 at 0005:0001")},
      {.label = "size_limit_at_third_block_first_byte", .arrange = object("prog.obj", kLimitObject),
       .file_size_limit = 72 + 4096, .exit_status = 101, .console = {"Files opened"},
       .whole_console = false, .standard_output = report("101 at 0005:0002")},
      {.label = "size_limit_at_check_byte", .arrange = object("prog.obj", kLimitObject),
       .file_size_limit = 72 + 5000, .exit_status = 101,
       .console = {"Files opened", "5000/5000 bytes copied", "Writing checksum. . ."},
       .standard_output = report("101 at 0007:0000")},
      {.label = "size_limit_at_checksum_last_byte", .arrange = object("prog.obj", kLimitObject),
       .file_size_limit = 72 + 5000 + 3 - 1, .exit_status = 101,
       .console = {"Files opened", "5000/5000 bytes copied", "Writing checksum. . ."},
       .standard_output = report("101 at 0007:0000")},
  };
}

std::vector<FailureRun> failure_runs() {
  std::vector<FailureRun> runs;
  for (const FailureCase& failure : failure_cases()) {
    if (failure.prior != Prior::must_exist) runs.push_back({failure, false});
    if (failure.prior == Prior::either || failure.prior == Prior::must_exist) runs.push_back({failure, true});
  }
  return runs;
}

void PrintTo(const FailureRun& failure_run, std::ostream* out) { *out << failure_run.failure.label; }

class Failures : public ::testing::TestWithParam<FailureRun> {};

TEST_P(Failures, EndWithTheirStatusAndChangeNothing) {
  const FailureCase& failure = GetParam().failure;
  TempDir dir;
  const fs::path group_file = dir / (failure.base_name + ".85g");
  if (GetParam().over_existing_group_file) {
    fs::create_directories(group_file.parent_path());
    write_file(group_file, kPriorGroupFile);
  }
  failure.arrange(dir.path());
  const Snapshot before = snapshot(dir.path());
  const RunOptions options{.directory = dir.path(), .file_size_limit = failure.file_size_limit};

  const RunResult result = failure.unprivileged ? UnprivilegedRunner().run({failure.base_name}, options)
                                                : run_vxpack({failure.base_name}, options);

  EXPECT_EQ(result.exit_status, failure.exit_status);
  EXPECT_EQ(result.standard_output, failure.standard_output);
  const std::vector<std::string> console = console_lines(result.standard_error);
  if (failure.whole_console) {
    EXPECT_EQ(console, failure.console);
  } else {
    ASSERT_GE(console.size(), failure.console.size()) << result.standard_error;
    EXPECT_EQ(std::vector(console.begin(), console.begin() + failure.console.size()), failure.console);
    EXPECT_EQ(std::find(console.begin(), console.end(), "Done."), console.end());
  }
  EXPECT_EQ(snapshot(dir.path()), before);
  if (GetParam().over_existing_group_file) {
    EXPECT_EQ(read_file(group_file), kPriorGroupFile);
  } else if (failure.prior != Prior::arranged) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(group_file)));
  }
}

INSTANTIATE_TEST_SUITE_P(Conversion, Failures, ::testing::ValuesIn(failure_runs()), [](const auto& info) {
  return std::string(info.param.failure.label) +
         (info.param.over_existing_group_file ? "_over_existing_group_file" : "_without_group_file");
});

}  // namespace
}  // namespace vxpack::testing::conversion
