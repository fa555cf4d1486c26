#include "support/failure_cases.h"

#include "support/console_text.h"
#include "support/files.h"
#include "support/intel_hex_reference.h"
#include "support/objects.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>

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
// 101, at the check the contract names for that byte of the file. The
// object is the limit object itself, or an Intel HEX text of it.
FailureCase size_limit(std::string label, std::uint64_t limit, ObjectForm form = ObjectForm::raw) {
  const std::uint64_t size = limit_object().size();
  const ReportPlace place = failing_write_at(limit, 4, size).value();
  std::vector<std::string> console{std::string(kFilesOpened)};
  if (place.site == Site::trailer) {
    console.push_back(progress_text(size, size));
    console.emplace_back(kWritingChecksum);
  }
  return {.label = std::move(label),
          .arrange = object(
              "prog.obj", form == ObjectForm::raw ? limit_object() : intel_hex_of(limit_object())),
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

// Intel HEX texts with one fault each, written here record by record.
std::string record(std::uint8_t type, std::uint16_t offset, std::string_view data) {
  return record_line(type, offset,
                     {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}
const std::string kEndRecord = ":00000001FF\n";

std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Where line `line` (from 1) of `text` starts.
std::size_t line_start(const std::string& text, std::size_t line) {
  std::size_t at = 0;
  while (--line > 0) at = text.find('\n', at) + 1;
  return at;
}

std::string hex_byte(unsigned value) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "0x%02X", value);
  return digits;
}

// `text` with the checksum of line `line` one higher; sets `message` to
// what the decoder says of it.
std::string with_checksum_off(std::string text, std::size_t line, std::string& message) {
  const std::size_t digits = text.find('\n', line_start(text, line)) - 2;
  const unsigned stated = static_cast<unsigned>(std::stoul(text.substr(digits, 2), nullptr, 16));
  const unsigned wrong = (stated + 1) & 0xFF;
  text.replace(digits, 2, hex_byte(wrong).substr(2));
  message = "Intel HEX line " + std::to_string(line) + ": checksum " + hex_byte(wrong) +
            ", should be " + hex_byte(stated);
  return text;
}

// `text` with column `column` of line `line` (both from 1) replaced.
std::string with_character(std::string text, std::size_t line, std::size_t column, char put) {
  text[line_start(text, line) + column - 1] = put;
  return text;
}

// An Intel HEX object refused with the decoder's message before the group
// file is created.
FailureCase intel_hex_refused(std::string label, std::string text, const std::string& message) {
  return {.label = std::move(label),
          .arrange = object("prog.obj", std::move(text)),
          .exit_status = 65,
          .console = {"Error: " + message},
          .before_the_create = true};
}

// Intel HEX texts with one fault each: the decoder's message, naming the
// line, and nothing made.
std::vector<FailureCase> intel_hex_texts_refused() {
  // Records of 16 bytes, 19 lines of data and the end-of-file record.
  const std::string text = intel_hex_of(make_object("HEX", 300));
  // 1250 lines of data: line 1000 is read in the text's 22nd block.
  const std::string long_text = intel_hex_of(object_of_size(20000, "LONG"));
  std::string checksum_message, far_checksum_message;
  const std::string bad_checksum = with_checksum_off(text, 12, checksum_message);
  const std::string far_bad_checksum = with_checksum_off(long_text, 1000, far_checksum_message);
  const std::string without_end = text.substr(0, text.size() - kEndRecord.size());
  const std::string sixteen(16, 'x');
  return {
      intel_hex_refused("intel_hex_bad_checksum", bad_checksum, checksum_message),
      intel_hex_refused("intel_hex_bad_checksum_far_into_the_text", far_bad_checksum,
                        far_checksum_message),
      intel_hex_refused("intel_hex_bad_character", with_character(text, 3, 12, 'G'),
                        "Intel HEX line 3: bad character 'G' in column 12"),
      intel_hex_refused("intel_hex_bad_character_far_into_the_text",
                        with_character(long_text, 1000, 12, '-'),
                        "Intel HEX line 1000: bad character '-' in column 12"),
      intel_hex_refused("intel_hex_wrong_length", with_character(text, 2, 3, '1'),
                        "Intel HEX line 2: length 0x11, line holds 0x10 data bytes"),
      intel_hex_refused(
          "intel_hex_without_end_of_file_record", without_end,
          "Intel HEX line " + std::to_string(line_count(without_end)) + ": no end-of-file record"),
      intel_hex_refused("intel_hex_data_after_end_of_file_record", text + record(0x00, 0x0200, "x"),
                        "Intel HEX line " + std::to_string(line_count(text) + 1) +
                            ": text after the end-of-file record"),
      intel_hex_refused("intel_hex_address_written_twice",
                        record(0x00, 0x0000, sixteen) + record(0x00, 0x0008, "ab") + kEndRecord,
                        "Intel HEX line 2: address 0x0008 written twice"),
      // The largest image beside a name of 4 bytes is 65517 bytes.
      intel_hex_refused(
          "intel_hex_image_one_byte_too_large",
          record(0x00, 0x0000, std::string(1, '\0')) + record(0x00, 0xFFED, "x") + kEndRecord,
          "Intel HEX line 2: image 0x0000-0xFFED holds 65518 bytes, more than 65517"),
      intel_hex_refused("intel_hex_unknown_record_type", record(0x06, 0x0000, "") + kEndRecord,
                        "Intel HEX line 1: unknown record type 0x06"),
      // A colon and no zero byte: once error 100 (no title end), now a text.
      intel_hex_refused("colon_without_zero_byte_is_intel_hex", ":abc",
                        "Intel HEX line 1: odd number of hex digits (3)"),
  };
}

// Sound Intel HEX texts whose images a raw object could not be either.
std::vector<FailureCase> intel_hex_images_refused() {
  const ReportPlace title_scan{Site::title_scan};
  const std::string no_title_end =
      report_reason("prog", 100, Site::title_scan, ObjectForm::intel_hex);
  return {
      {.label = "intel_hex_image_without_zero_byte",
       .arrange = object("prog.obj", intel_hex_of("abc")),
       .exit_status = 100,
       .console = {std::string(kFilesOpened)},
       .report = title_scan,
       .reason = no_title_end},
      {.label = "intel_hex_without_data",
       .arrange = object("prog.obj", kEndRecord),
       .exit_status = 100,
       .console = {std::string(kFilesOpened)},
       .report = title_scan,
       .reason = empty_object_reason("prog", ObjectForm::intel_hex)},
      {.label = "intel_hex_title_of_256_bytes",
       .arrange = object("prog.obj", intel_hex_of(make_object(std::string(256, 'T'), 10))),
       .exit_status = 65,
       .console = {std::string(kFilesOpened), std::string(kTitleTooLong)}},
      // The image goes out in the blocks the contract gives.
      size_limit("intel_hex_size_limit_at_second_block_first_byte", header_length(4) + kBlockSize,
                 ObjectForm::intel_hex),
  };
}

const std::string kLinkInClosedDirectoryReason = target_refused("sub/prog", kLinkInClosedDirectory);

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
          // A link is refused as such before its target is looked at.
          .reason = symbolic ? kLinkInClosedDirectoryReason
                             : target_refused("sub/prog", kIsTheFileBeingRead)};
}

// A link at the group file's name, in a directory the user may not write,
// so that it cannot be replaced: whatever it leads to is left alone, never
// written through.
FailureCase link_in_closed_directory() {
  return {.label = "in_place_refused_for_a_link",
          .base_name = "sub/prog",
          .arrange =
              [](const fs::path& directory) {
                write_object(directory / "sub/prog.obj", make_object("PROG", 10));
                write_file(directory / "elsewhere", "another file, writable by all");
                fs::permissions(directory / "elsewhere", fs::perms(0666));
                fs::create_symlink("../elsewhere", directory / "sub/prog.85g");
                fs::permissions(directory / "sub", fs::perms(0555));
              },
          .prior = Prior::arranged,
          .posix_only = true,
          .unprivileged = true,
          .writing = Writing::in_place,
          .exit_status = 73,
          .console = {std::string(kCannotCreate)},
          .reason = kLinkInClosedDirectoryReason};
}

// The console's lines up to the message of each kind of failure.
const std::vector<std::string> kCannotOpenConsole{std::string(kCannotOpen)};
const std::vector<std::string> kCannotCreateConsole{std::string(kCannotCreate)};
const std::vector<std::string> kFilesOpenedConsole{std::string(kFilesOpened)};
const std::vector<std::string> kNameRefusedConsole{std::string(kVariableNameRefused)};

// The object file cannot be opened: the line after the message gives the
// system's reason. Here it is missing.
std::vector<FailureCase> missing_objects() {
  return {
      {.label = "object_missing",
       .arrange = kNothing,
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = object_missing("prog")},
      // What was to become the object, beside it: a source not yet
      // assembled, a linker's Intel HEX output under its own name (the one
      // to rename comes first), but not a directory of such a name.
      {.label = "object_missing_beside_its_source",
       .arrange = object("prog.asm", "        org 0\n"),
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = object_missing_beside_source("prog", ".asm")},
      {.label = "object_missing_beside_its_z80_source",
       .base_name = "sub/prog",
       .arrange = object("sub/prog.z80", "        org 0\n"),
       .prior = Prior::cannot_exist,
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = object_missing_beside_source("sub/prog", ".z80")},
      {.label = "object_missing_beside_its_linker_output",
       .arrange =
           [](const fs::path& dir) {
             write_object(dir / "prog.s", "        .area _CODE\n");
             write_object(dir / "prog.ihx", intel_hex_of(make_object("PROG", 10)));
           },
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = object_missing_beside_intel_hex("prog", ".ihx")},
      {.label = "object_missing_beside_a_hex_file",
       .arrange = object("prog.hex", intel_hex_of(make_object("PROG", 10))),
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = object_missing_beside_intel_hex("prog", ".hex")},
      {.label = "object_missing_beside_a_directory_named_as_a_source",
       .arrange = [](const fs::path& dir) { fs::create_directory(dir / "prog.s"); },
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = object_missing("prog")},
  };
}

// The object file cannot be opened although something stands at its name,
// or its directory part is no directory, or the user may not read it.
std::vector<FailureCase> unopenable_objects() {
  return {
      {.label = "object_is_a_directory",
       .arrange = [](const fs::path& dir) { fs::create_directory(dir / "prog.obj"); },
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = open_refused("prog", EISDIR)},
      {.label = "object_is_a_dangling_link",
       .arrange = [](const fs::path& dir) { fs::create_symlink("gone.obj", dir / "prog.obj"); },
       .posix_only = true,
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = object_missing("prog")},
      {.label = "directory_part_is_a_file",
       .base_name = "plain/prog",
       .arrange = [](const fs::path& dir) { write_file(dir / "plain", "not a directory"); },
       .prior = Prior::cannot_exist,
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = open_refused("plain/prog", ENOTDIR)},
      {.label = "object_unreadable",
       .arrange =
           [](const fs::path& dir) {
             write_object(dir / "prog.obj", make_object("SECRET", 10));
             fs::permissions(dir / "prog.obj", fs::perms::none);
           },
       .posix_only = true,
       .unprivileged = true,
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = open_refused("prog", EACCES)},
  };
}

// A name given with its suffix: where NAME.obj.obj is missing, the line
// says what to type instead.
std::vector<FailureCase> names_given_with_their_suffix() {
  return {
      {.label = "name_ending_in_obj_finds_no_obj_obj",
       .base_name = "prog.obj",
       .arrange = object("prog.obj", make_object("PROG", 10)),
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = suffix_reason("prog.obj")},
      {.label = "name_ending_in_85g_finds_no_85g_obj",
       .base_name = "sub/prog.85g",
       .arrange = object("sub/prog.obj", make_object("PROG", 10)),
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = suffix_reason("sub/prog.85g")},
      // Only a missing NAME.obj.obj is taken for a suffix given by mistake.
      {.label = "name_ending_in_obj_whose_obj_obj_is_a_directory",
       .base_name = "prog.obj",
       .arrange = [](const fs::path& dir) { fs::create_directory(dir / "prog.obj.obj"); },
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = open_refused("prog.obj", EISDIR)},
      // Nothing is left of the name without its suffix.
      {.label = "name_that_is_a_suffix_alone",
       .base_name = ".obj",
       .arrange = kNothing,
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = object_missing(".obj")},
  };
}

// A first word that looks like an option, but for exactly --help, -h and
// --version, is a name; where it names no object, the line says there is
// no such option, and how a program of that name is packed.
std::vector<FailureCase> names_like_options() {
  return {
      {.label = "long_option_is_a_missing_name",
       .base_name = "--quiet",
       .arrange = kNothing,
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = option_reason("--quiet")},
      {.label = "short_option_is_a_missing_name",
       .base_name = "-v",
       .arrange = object("prog.obj", make_object("PROG", 10)),
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = option_reason("-v")},
      {.label = "help_option_with_more_is_a_missing_name",
       .base_name = "--help=1",
       .arrange = kNothing,
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = option_reason("--help=1")},
      // Beside its source too: the option is the likelier mistake.
      {.label = "short_option_beside_a_source_of_its_name",
       .base_name = "-x",
       .arrange = object("-x.asm", "        org 0\n"),
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = option_reason("-x")},
      // An option's word that names a directory is no missing file.
      {.label = "option_like_name_whose_object_is_a_directory",
       .base_name = "-d",
       .arrange = [](const fs::path& dir) { fs::create_directory(dir / "-d.obj"); },
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = open_refused("-d", EISDIR)},
  };
}

// A name no path can hold: refused before any file-system call, as the
// system would refuse it.
std::vector<FailureCase> names_no_path_holds() {
  return {
      {.label = "name_too_long_for_a_path",
       .base_name = kNameTooLongForAPath,
       .arrange = kNothing,
       .prior = Prior::cannot_exist,
       .exit_status = 66,
       .console = kCannotOpenConsole,
       .reason = open_refused(kNameTooLongForAPath, ENAMETOOLONG),
       .before_any_file_system_call = true},
  };
}

// Inputs beyond the format's limits, each one step past its boundary. The
// variable name is the base name's last component; a name the calculator
// cannot take is refused before any file is looked at, and the line after
// says which name and how long it is.
std::vector<FailureCase> variable_names() {
  return {
      {.label = "name_of_9_bytes",
       .base_name = "ninebytes",
       .arrange = object("ninebytes.obj", make_object("PROG", 10)),
       .exit_status = 65,
       .console = kNameRefusedConsole,
       .reason = name_length_reason("ninebytes", 9),
       .before_any_file_system_call = true},
      {.label = "last_component_of_9_bytes",
       .base_name = "sub/ninebytes",
       .arrange = object("sub/ninebytes.obj", make_object("PROG", 10)),
       .exit_status = 65,
       .console = kNameRefusedConsole,
       .reason = name_length_reason("ninebytes", 9),
       .before_any_file_system_call = true},
      {.label = "last_component_of_9_bytes_without_object",
       .base_name = "../ninebytes",
       .arrange = kNothing,
       .prior = Prior::cannot_exist,
       .exit_status = 65,
       .console = kNameRefusedConsole,
       .reason = name_length_reason("ninebytes", 9),
       .before_any_file_system_call = true},
      // "sub/" names sub/.obj and an empty variable name.
      {.label = "trailing_slash_leaves_no_variable_name",
       .base_name = "sub/",
       .arrange = object("sub/.obj", make_object("PROG", 10)),
       .exit_status = 65,
       .console = kNameRefusedConsole,
       .reason = no_variable_name_reason("sub/"),
       .before_any_file_system_call = true},
      // The name given with its suffix, which makes it too long: the line
      // says to give it without, and what to type.
      {.label = "name_ending_in_obj_of_9_bytes",
       .base_name = "hello.obj",
       .arrange = object("hello.obj", make_object("HELLO", 10)),
       .exit_status = 65,
       .console = kNameRefusedConsole,
       .reason = suffix_reason("hello.obj"),
       .before_any_file_system_call = true},
      {.label = "last_component_ending_in_85g_of_9_bytes",
       .base_name = "out/hello.85g",
       .arrange = object("out/hello.obj", make_object("HELLO", 10)),
       .exit_status = 65,
       .console = kNameRefusedConsole,
       .reason = suffix_reason("out/hello.85g"),
       .before_any_file_system_call = true},
      // Too long without the suffix too: the length is what to mend.
      {.label = "name_ending_in_obj_too_long_without_it",
       .base_name = "greetings.obj",
       .arrange = object("greetings.obj", make_object("GREET", 10)),
       .exit_status = 65,
       .console = kNameRefusedConsole,
       .reason = name_length_reason("greetings.obj", 13),
       .before_any_file_system_call = true},
  };
}

// The object's size and the title's length beyond the format's limits,
// each one step past its boundary.
std::vector<FailureCase> format_limits() {
  return {
      {.label = "object_one_byte_too_large",
       .arrange = object("prog.obj", object_of_size(65521 - 4 + 1)),
       .exit_status = 65,
       .console = {std::string(kObjectTooLarge)},
       .before_the_create = true},
      // Its size in 16 bits would look small.
      {.label = "object_past_64k",
       .arrange = object("prog.obj", object_of_size(65536 + 10)),
       .exit_status = 65,
       .console = {std::string(kObjectTooLarge)},
       .before_the_create = true},
      {.label = "title_of_256_bytes",
       .arrange = object("prog.obj", make_object(std::string(256, 'T'), 10)),
       .exit_status = 65,
       .console = {std::string(kFilesOpened), std::string(kTitleTooLong)}},
  };
}

// No zero byte ends the title.
std::vector<FailureCase> titles_without_end() {
  const ReportPlace title_scan{Site::title_scan};
  const std::string no_title_end = report_reason("prog", 100, Site::title_scan);
  return {
      {.label = "object_empty",
       .arrange = object("prog.obj", ""),
       .exit_status = 100,
       .console = kFilesOpenedConsole,
       .report = title_scan,
       .reason = empty_object_reason("prog")},
      {.label = "object_without_zero_byte",
       .arrange = object("prog.obj", "abc"),
       .exit_status = 100,
       .console = kFilesOpenedConsole,
       .report = title_scan,
       .reason = no_title_end},
      {.label = "longest_title_without_zero_byte",
       .arrange = object("prog.obj", std::string(255, 'T')),
       .exit_status = 100,
       .console = kFilesOpenedConsole,
       .report = title_scan,
       .reason = no_title_end},
  };
}

// The group file cannot be created: the line says whether the file
// itself or its directory refused. Here the file at its name.
std::vector<FailureCase> targets_refusing_the_create() {
  return {
      {.label = "group_file_is_a_directory",
       .arrange =
           [](const fs::path& dir) {
             write_object(dir / "prog.obj", make_object("PROG", 10));
             fs::create_directory(dir / "prog.85g");
             write_file(dir / "prog.85g" / "inside", "kept");
           },
       .prior = Prior::arranged,
       .exit_status = 73,
       .console = kCannotCreateConsole,
       .reason = target_refused("prog", EISDIR)},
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
       .console = kCannotCreateConsole,
       .reason = target_refused("prog", EACCES)},
      // A link that the system will not follow for the user (into a
      // directory the user may not search) is refused as the create would
      // refuse it, not replaced as though nothing were there.
      {.label = "group_file_a_link_that_cannot_be_followed",
       .arrange =
           [](const fs::path& dir) {
             write_object(dir / "prog.obj", make_object("PROG", 10));
             fs::create_directory(dir / "locked");
             write_file(dir / "locked/older.85g", older_group_file());
             fs::permissions(dir / "locked", fs::perms::none);
             fs::create_symlink("locked/older.85g", dir / "prog.85g");
           },
       .prior = Prior::arranged,
       .posix_only = true,
       .unprivileged = true,
       .exit_status = 73,
       .console = kCannotCreateConsole,
       .reason = target_refused("prog", EACCES)},
  };
}

// The directory takes no new file.
std::vector<FailureCase> directories_refusing_the_new_file() {
  return {
      {.label = "directory_not_writable",
       .base_name = "sub/prog",
       .arrange = object_in_read_only_directory("sub"),
       .prior = Prior::cannot_exist,
       .posix_only = true,
       .unprivileged = true,
       .exit_status = 73,
       .console = kCannotCreateConsole,
       .reason = directory_refused("sub/prog", EACCES)},
      // Replacing needs a new file beside the old one, however writable the
      // old one is.
      {.label = "current_directory_not_writable",
       .arrange = object_in_read_only_directory(""),
       .prior = Prior::cannot_exist,
       .posix_only = true,
       .unprivileged = true,
       .exit_status = 73,
       .console = kCannotCreateConsole,
       .reason = directory_refused("prog", EACCES)},
  };
}

// A group file written in place: the old bytes are put back, or were
// never touched.
std::vector<FailureCase> written_in_place() {
  return {
      {.label = "in_place_cut_by_size_limit",
       .base_name = "sub/prog",
       .arrange = written_in_place("sub/prog", limit_object()),
       .prior = Prior::must_exist,
       .posix_only = true,
       .unprivileged = true,
       .writing = Writing::in_place,
       .file_size_limit = 1000,
       .exit_status = 101,
       .console = kFilesOpenedConsole,
       .report = failing_write_at(1000, 8, limit_object().size()),
       .reason =
           report_reason("sub/prog", 101, failing_write_at(1000, 8, limit_object().size())->site)},
      // Too large to be kept, so that it could be put back, by one byte and
      // by far; not readable.
      refused_in_place("in_place_older_file_a_byte_too_large",
                       std::string(kLargestContentKept + 1, 'x'), fs::perms(0666),
                       target_refused("sub/prog", EFBIG)),
      refused_in_place("in_place_older_file_too_large", std::string(200000, 'x'), fs::perms(0666),
                       target_refused("sub/prog", EFBIG)),
      refused_in_place("in_place_older_file_unreadable", "unreadable", fs::perms(0222),
                       target_refused("sub/prog", EACCES)),
      // A group file that is the object itself, by a link or a second name,
      // where it could only be written in place: never written over what is
      // being read.
      group_file_is_the_object("in_place_over_the_object_by_a_link", true),
      group_file_is_the_object("in_place_over_the_object_by_a_second_name", false),
      link_in_closed_directory(),
  };
}

// Writes cut short by a file-size limit, at each edge of the header, of
// the blocks and of the trailer: the place in the report tells which
// write failed, so the blocks must be exactly as long as the contract
// says.
std::vector<FailureCase> size_limits() {
  const std::uint64_t header = header_length(4);
  const std::uint64_t block = kBlockSize;
  return {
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

// The table, family by family, in this order.
std::vector<FailureCase> make_failure_cases() {
  std::vector<FailureCase> cases;
  for (std::vector<FailureCase> (*const family)() :
       {missing_objects, unopenable_objects, names_given_with_their_suffix, names_like_options,
        names_no_path_holds, variable_names, format_limits, titles_without_end,
        targets_refusing_the_create, directories_refusing_the_new_file, written_in_place,
        size_limits, intel_hex_texts_refused, intel_hex_images_refused}) {
    for (FailureCase& failure : family()) cases.push_back(std::move(failure));
  }
  return cases;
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
