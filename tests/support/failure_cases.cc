#include "support/failure_cases.h"

#include "support/console_text.h"
#include "support/files.h"
#include "support/objects.h"

#include <optional>

namespace vxpack::testing {

namespace {

namespace fs = std::filesystem;

using Arrange = std::function<void(const fs::path&)>;

// A directory part too long for any path the run makes, before a last
// component the calculator takes; each directory's name is one a file
// system allows.
const std::string kNameTooLongForAPath = [] {
  std::string name;
  for (int level = 0; level < 5; ++level) name += std::string(250, 'd') + "/";
  return name + "prog";
}();

void write_object(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  write_file(path, bytes);
}

Arrange object(const std::string& relative_path, std::string bytes) {
  return [=](const fs::path& directory) { write_object(directory / relative_path, bytes); };
}

const Arrange kNothing = [](const fs::path&) {};

// The object of the cases that meet a file-size limit: under the name prog,
// the header goes before its 5000 bytes and the trailer after them.
const std::string& limit_object() {
  static const std::string object = make_object("LIMIT", 5000 - 6);
  return object;
}

// A file-size limit of `limit` bytes: the write that crosses it fails with
// 101, at the check the contract names for that byte of the file.
FailureCase size_limit(std::string label, std::uint64_t limit) {
  const std::uint64_t size = limit_object().size();
  const ReportPlace place = failing_write_at(limit, 4, size).value();
  std::vector<std::string> console{std::string(kFilesOpened)};
  if (place.site == Site::trailer) {
    console.push_back(progress_text(size, size));
    console.emplace_back(kWritingChecksum);
  }
  return {.label = std::move(label),
          .arrange = object("prog.obj", limit_object()),
          .posix_only = true,
          .file_size_limit = static_cast<long long>(limit),
          .exit_status = 101,
          .console = std::move(console),
          .report = place,
          .reason = report_reason("prog", 101, place.site)};
}

// An object prog.obj in `relative` (a directory of the run's, or the run's
// own for ""), where nobody may make a file: all may enter and read it.
Arrange object_in_read_only_directory(const std::string& relative) {
  return [=](const fs::path& dir) {
    write_object(dir / relative / "prog.obj", make_object("PROG", 10));
    fs::permissions(dir / relative, fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
  };
}

// A group file under `base_name` that may be written but not replaced: open
// to every user, in a directory the runner may not write. `bytes`, when
// given, is that file's content.
Arrange written_in_place(const std::string& base_name, std::string object_bytes,
                         std::optional<std::string> bytes = std::nullopt,
                         fs::perms group_file_mode = fs::perms(0666)) {
  return [=](const fs::path& directory) {
    const fs::path object_path = directory / (base_name + ".obj");
    const fs::path group_file = directory / (base_name + ".85g");
    write_object(object_path, object_bytes);
    if (bytes) write_file(group_file, *bytes);
    fs::permissions(group_file, group_file_mode);
    fs::permissions(group_file.parent_path(), fs::perms(0555));
  };
}

// An older group file that may be written but not replaced, and whose old
// bytes cannot be kept to be put back: the create is refused, and the file
// never touched.
FailureCase refused_in_place(std::string label, std::string bytes, fs::perms mode,
                             std::string reason) {
  return {.label = std::move(label),
          .base_name = "sub/prog",
          .arrange = written_in_place("sub/prog", make_object("PROG", 10), std::move(bytes), mode),
          .prior = Prior::arranged,
          .posix_only = true,
          .unprivileged = true,
          .writing = Writing::in_place,
          .exit_status = 73,
          .console = {std::string(kCannotCreate)},
          .reason = std::move(reason)};
}

FailureCase group_file_is_the_object(std::string label, bool symbolic) {
  return {.label = std::move(label),
          .base_name = "sub/prog",
          .arrange =
              [symbolic](const fs::path& directory) {
                const fs::path object_path = directory / "sub/prog.obj";
                write_object(object_path, make_object("PROG", 10));
                fs::permissions(object_path, fs::perms(0666));
                if (symbolic) {
                  fs::create_symlink("prog.obj", directory / "sub/prog.85g");
                } else {
                  fs::create_hard_link(object_path, directory / "sub/prog.85g");
                }
                fs::permissions(object_path.parent_path(), fs::perms(0555));
              },
          .prior = Prior::arranged,
          .posix_only = true,
          .unprivileged = true,
          .writing = Writing::in_place,
          .exit_status = 73,
          .console = {std::string(kCannotCreate)},
          .reason = "sub/prog.85g: is the file being read"};
}

std::vector<FailureCase> make_failure_cases() {
  const std::vector<std::string> cannot_open{std::string(kCannotOpen)};
  const std::vector<std::string> cannot_create{std::string(kCannotCreate)};
  const std::vector<std::string> files_opened{std::string(kFilesOpened)};
  const std::vector<std::string> name_refused{std::string(kVariableNameRefused)};
  const ReportPlace title_scan{Site::title_scan};
  const std::string no_title_end = report_reason("prog", 100, Site::title_scan);
  const std::uint64_t header = header_length(4);
  const std::uint64_t block = kBlockSize;
  return {
      // The object file cannot be opened: the line after the message gives
      // the system's reason.
      {.label = "object_missing",
       .arrange = kNothing,
       .exit_status = 66,
       .console = cannot_open,
       .reason = "prog.obj: no such file or directory"},
      {.label = "object_is_a_directory",
       .arrange = [](const fs::path& dir) { fs::create_directory(dir / "prog.obj"); },
       .exit_status = 66,
       .console = cannot_open,
       .reason = "prog.obj: is a directory"},
      {.label = "object_is_a_dangling_link",
       .arrange = [](const fs::path& dir) { fs::create_symlink("gone.obj", dir / "prog.obj"); },
       .posix_only = true,
       .exit_status = 66,
       .console = cannot_open,
       .reason = "prog.obj: no such file or directory"},
      {.label = "directory_part_is_a_file",
       .base_name = "plain/prog",
       .arrange = [](const fs::path& dir) { write_file(dir / "plain", "not a directory"); },
       .prior = Prior::cannot_exist,
       .exit_status = 66,
       .console = cannot_open,
       .reason = "plain/prog.obj: not a directory"},
      {.label = "object_unreadable",
       .arrange =
           [](const fs::path& dir) {
             write_object(dir / "prog.obj", make_object("SECRET", 10));
             fs::permissions(dir / "prog.obj", fs::perms::none);
           },
       .posix_only = true,
       .unprivileged = true,
       .exit_status = 66,
       .console = cannot_open,
       .reason = "prog.obj: permission denied"},
      {.label = "name_ending_in_obj_finds_no_obj_obj",
       .base_name = "prog.obj",
       .arrange = object("prog.obj", make_object("PROG", 10)),
       .exit_status = 66,
       .console = cannot_open,
       .reason = "prog.obj.obj: no such file or directory"},
      {.label = "long_option_is_a_missing_name",
       .base_name = "--help",
       .arrange = kNothing,
       .exit_status = 66,
       .console = cannot_open,
       .reason = "--help.obj: no such file or directory"},
      {.label = "short_option_is_a_missing_name",
       .base_name = "-h",
       .arrange = object("prog.obj", make_object("PROG", 10)),
       .exit_status = 66,
       .console = cannot_open,
       .reason = "-h.obj: no such file or directory"},
      {.label = "name_too_long_for_a_path",
       .base_name = kNameTooLongForAPath,
       .arrange = kNothing,
       .prior = Prior::cannot_exist,
       .exit_status = 66,
       .console = cannot_open,
       .reason = kNameTooLongForAPath + ".obj: file name too long",
       .before_any_file_system_call = true},

      // Inputs beyond the format's limits, each one step past its boundary.
      // The variable name is the base name's last component; a name the
      // calculator cannot take is refused before any file is looked at.
      {.label = "name_of_9_bytes",
       .base_name = "ninebytes",
       .arrange = object("ninebytes.obj", make_object("PROG", 10)),
       .exit_status = 65,
       .console = name_refused},
      {.label = "last_component_of_9_bytes",
       .base_name = "sub/ninebytes",
       .arrange = object("sub/ninebytes.obj", make_object("PROG", 10)),
       .exit_status = 65,
       .console = name_refused},
      {.label = "last_component_of_9_bytes_without_object",
       .base_name = "../ninebytes",
       .arrange = kNothing,
       .prior = Prior::cannot_exist,
       .exit_status = 65,
       .console = name_refused},
      // "sub/" names sub/.obj and an empty variable name.
      {.label = "trailing_slash_leaves_no_variable_name",
       .base_name = "sub/",
       .arrange = object("sub/.obj", make_object("PROG", 10)),
       .exit_status = 65,
       .console = name_refused},
      {.label = "object_one_byte_too_large",
       .arrange = object("prog.obj", object_of_size(65521 - 4 + 1)),
       .exit_status = 65,
       .console = {std::string(kObjectTooLarge)}},
      // Its size in 16 bits would look small.
      {.label = "object_past_64k",
       .arrange = object("prog.obj", object_of_size(65536 + 10)),
       .exit_status = 65,
       .console = {std::string(kObjectTooLarge)}},
      {.label = "title_of_256_bytes",
       .arrange = object("prog.obj", make_object(std::string(256, 'T'), 10)),
       .exit_status = 65,
       .console = {std::string(kFilesOpened), std::string(kTitleTooLong)}},

      // No zero byte ends the title.
      {.label = "object_empty",
       .arrange = object("prog.obj", ""),
       .exit_status = 100,
       .console = files_opened,
       .report = title_scan,
       .reason = no_title_end},
      {.label = "object_without_zero_byte",
       .arrange = object("prog.obj", "abc"),
       .exit_status = 100,
       .console = files_opened,
       .report = title_scan,
       .reason = no_title_end},
      {.label = "longest_title_without_zero_byte",
       .arrange = object("prog.obj", std::string(255, 'T')),
       .exit_status = 100,
       .console = files_opened,
       .report = title_scan,
       .reason = no_title_end},

      // The group file cannot be created: the line says whether the file
      // itself or its directory refused.
      {.label = "group_file_is_a_directory",
       .arrange =
           [](const fs::path& dir) {
             write_object(dir / "prog.obj", make_object("PROG", 10));
             fs::create_directory(dir / "prog.85g");
             write_file(dir / "prog.85g" / "inside", "kept");
           },
       .prior = Prior::arranged,
       .exit_status = 73,
       .console = cannot_create,
       .reason = "prog.85g: is a directory"},
      {.label = "group_file_read_only",
       .arrange =
           [](const fs::path& dir) {
             write_object(dir / "prog.obj", make_object("PROG", 10));
             fs::permissions(dir / "prog.85g", fs::perms::owner_read | fs::perms::group_read |
                                                   fs::perms::others_read);
           },
       .prior = Prior::must_exist,
       .unprivileged = true,
       .owned_by_runner = "prog.85g",
       .exit_status = 73,
       .console = cannot_create,
       .reason = "prog.85g: permission denied"},
      {.label = "directory_not_writable",
       .base_name = "sub/prog",
       .arrange = object_in_read_only_directory("sub"),
       .prior = Prior::cannot_exist,
       .posix_only = true,
       .unprivileged = true,
       .exit_status = 73,
       .console = cannot_create,
       .reason = "cannot create a file in sub/: permission denied"},
      // Replacing needs a new file beside the old one, however writable the
      // old one is.
      {.label = "current_directory_not_writable",
       .arrange = object_in_read_only_directory(""),
       .prior = Prior::cannot_exist,
       .posix_only = true,
       .unprivileged = true,
       .exit_status = 73,
       .console = cannot_create,
       .reason = "cannot create a file in the current directory: permission denied"},

      // A group file written in place: the old bytes are put back, or were
      // never touched.
      {.label = "in_place_cut_by_size_limit",
       .base_name = "sub/prog",
       .arrange = written_in_place("sub/prog", limit_object()),
       .prior = Prior::must_exist,
       .posix_only = true,
       .unprivileged = true,
       .writing = Writing::in_place,
       .file_size_limit = 1000,
       .exit_status = 101,
       .console = files_opened,
       .report = failing_write_at(1000, 8, limit_object().size()),
       .reason =
           report_reason("sub/prog", 101, failing_write_at(1000, 8, limit_object().size())->site)},
      // Too large to be kept, so that it could be put back; not readable.
      refused_in_place("in_place_older_file_too_large", std::string(200000, 'x'), fs::perms(0666),
                       "sub/prog.85g: file too large"),
      refused_in_place("in_place_older_file_unreadable", "unreadable", fs::perms(0222),
                       "sub/prog.85g: permission denied"),
      // A group file that is the object itself, by a link or a second name,
      // where it could only be written in place: never written over what is
      // being read.
      group_file_is_the_object("in_place_over_the_object_by_a_link", true),
      group_file_is_the_object("in_place_over_the_object_by_a_second_name", false),

      // Writes cut short by a file-size limit, at each edge of the header, of
      // the blocks and of the trailer: the place in the report tells which
      // write failed, so the blocks must be exactly as long as the contract
      // says.
      size_limit("size_limit_in_header", 40),
      size_limit("size_limit_at_header_last_byte", header - 1),
      size_limit("size_limit_at_first_block_last_byte", header + block - 1),
      size_limit("size_limit_at_second_block_first_byte", header + block),
      size_limit("size_limit_at_second_block_last_byte", header + 2 * block - 1),
      size_limit("size_limit_at_third_block_first_byte", header + 2 * block),
      size_limit("size_limit_at_check_byte", header + limit_object().size()),
      size_limit("size_limit_at_checksum_last_byte",
                 header + limit_object().size() + kTrailerLength - 1),
  };
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const FailureCase& failure) {
  return out << failure.label;
}

const std::vector<FailureCase>& failure_cases() {
  static const std::vector<FailureCase> cases = make_failure_cases();
  return cases;
}

const std::string& older_group_file() {
  static const std::string bytes = [] {
    std::string made = "an older group file, to be kept byte for byte\n";
    for (int value = 0; value < 256; ++value) made.push_back(static_cast<char>(value));
    return made;
  }();
  return bytes;
}

std::string expected_standard_output(const FailureCase& failure) {
  return failure.report ? runtime_error_report(failure.exit_status, *failure.report) : "";
}

std::vector<std::string> expected_console(const FailureCase& failure) {
  std::vector<std::string> lines = failure.console;
  if (!failure.reason.empty()) lines.push_back(failure.reason);
  return lines;
}

std::vector<std::string> expected_screen(const FailureCase& failure, std::size_t columns) {
  std::vector<std::string> lines = failure.console;
  if (failure.report) {
    std::string report = expected_standard_output(failure);
    report.erase(report.find("\r\n"));
    lines.push_back(report);
  }
  if (!failure.reason.empty()) lines.push_back(failure.reason);
  std::vector<std::string> rows;
  for (const std::string& line : lines) {
    std::size_t at = 0;
    do {
      rows.push_back(line.substr(at, columns));
      at += columns;
    } while (at < line.size());
  }
  return rows;
}

std::string FailureRun::label() const {
  return failure.label +
         (over_existing_group_file ? "_over_existing_group_file" : "_without_group_file");
}

std::ostream& operator<<(std::ostream& out, const FailureRun& run) { return out << run.label(); }

std::vector<FailureRun> failure_runs() {
  std::vector<FailureRun> runs;
  for (const FailureCase& failure : failure_cases()) {
    if (failure.prior != Prior::must_exist) runs.push_back({failure, false});
    if (failure.prior == Prior::either || failure.prior == Prior::must_exist) {
      runs.push_back({failure, true});
    }
  }
  return runs;
}

std::vector<FailureRun> one_run_of_each_case() {
  std::vector<FailureRun> runs;
  for (const FailureCase& failure : failure_cases()) {
    const bool over_existing = failure.prior == Prior::either || failure.prior == Prior::must_exist;
    runs.push_back({failure, over_existing});
  }
  return runs;
}

void arrange_failure_run(const FailureRun& run, const fs::path& directory) {
  if (run.over_existing_group_file) {
    const fs::path group_file = directory / (run.failure.base_name + ".85g");
    fs::create_directories(group_file.parent_path());
    write_file(group_file, older_group_file());
  }
  run.failure.arrange(directory);
}

}  // namespace vxpack::testing
