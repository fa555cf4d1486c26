#include "convert/convert.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include "convert/failure_reasons.h"
#include "groupfile/groupfile.h"
#include "keywords/keywords.h"
#include "runtime/failure_stop.h"
#include "runtime/files.h"
#include "runtime/path.h"
#include "runtime/process.h"

namespace vxpack::convert {

namespace {

using runtime::CheckPlace;
using runtime::Console;
using runtime::File;

constexpr std::size_t kBlockSize = 2048;
constexpr int kProgressRow = 2;

int refuse(Console& console, std::string_view message, int status) {
  console.write_text(message);
  console.line_end();
  return status;
}

// An open or create failure: its message, then the line that says why.
int refuse(Console& console, std::string_view message, int status, const ReasonLine& reason) {
  refuse(console, message, status);
  console.write_text(reason.view());
  console.line_end();
  return status;
}

// The failure check of the run: a pending error code is a failure stop,
// with the report and a line that names the file and says why.
class FailureCheck {
 public:
  FailureCheck(Console& console, std::string_view base_name)
      : console_(console), base_name_(base_name) {}

  void operator()(const File& file, CheckSite site, std::uint16_t detail = 0) const {
    if (file.pending_error() != runtime::kNoError) stop(file.pending_error(), site, detail);
  }

  [[noreturn]] void stop(int code, CheckSite site, std::uint16_t detail = 0) const {
    const ReasonLine reason = failure_stop_reason(base_name_, code, site);
    runtime::failure_stop(console_, code, CheckPlace{static_cast<std::uint16_t>(site), detail},
                          reason.view());
  }

 private:
  Console& console_;
  std::string_view base_name_;
};

// The title's length: the bytes before the object's first zero byte. An
// object with no zero byte at all ends in a failure stop (error 100); one
// whose title passes the format's limit gives nullopt.
std::optional<std::uint8_t> scan_title(File& object, const FailureCheck& check,
                                       std::span<std::uint8_t> buffer) {
  const std::size_t wanted = static_cast<std::size_t>(
      std::min<std::uint64_t>(object.size(), groupfile::kMaxTitleLength + 1));
  std::size_t got = 0;
  for (;;) {
    const auto head = buffer.first(got);
    if (const auto zero = std::find(head.begin(), head.end(), 0); zero != head.end()) {
      return static_cast<std::uint8_t>(zero - head.begin());
    }
    // No zero among these bytes: the title is at least as long as they are.
    if (!groupfile::title_fits(got)) return std::nullopt;
    const std::size_t count = object.read_some(buffer.subspan(got, wanted - got));
    check(object, CheckSite::title_scan);
    if (count == 0) check.stop(runtime::kErrorShortRead, CheckSite::title_scan);
    got += count;
  }
}

// "COPIED/SIZE bytes copied", written as one console text: a break is acted
// on before it or after it, never inside.
void write_progress(Console& console, std::uint16_t copied, std::uint64_t size) {
  std::array<char, 64> text;
  std::size_t length = 0;
  const auto append = [&](std::string_view part) {
    const std::size_t taken = std::min(part.size(), text.size() - length);
    std::copy_n(part.begin(), taken, text.begin() + length);
    length += taken;
  };
  const auto append_number = [&](std::uint64_t number) {
    char digits[24];
    const char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    append({digits, static_cast<std::size_t>(end - digits)});
  };
  append_number(copied);
  append("/");
  append_number(size);
  append(" bytes copied");
  console.write_text({text.data(), length});
}

}  // namespace

// The run's file-system calls, in this order, each followed by its check.
// The sites are the README's table of check sites, and the tests hold the
// same order in tests/support/run_contract.h: a call added or moved here
// changes both.
//   open the object, take its size; create the replacement   66, 73
//     (written in place: keep the target's old content)       73
//   read the title until its zero byte (or 256 bytes)         0001
//   rewind the object                                         0002
//   write the header                                          0003
//   per block: read it, write it                              0004, 0005
//   read once beyond the end, where nothing may come          0006
//   write the check byte and the file checksum                0007
//   close the object                                          0008
//   flush and close the group file (written in place: cut it
//     to its length first), rename it into place and flush
//     its directory, then let the directory go                0009
// Every write goes on until all its bytes are out.
int run_conversion(const runtime::Arguments& arguments, Console& console,
                   runtime::FileSystem& file_system) {
  // The files are named by the base name as typed, directory part and all;
  // the variable by its last component, the name the calculator shows.
  const std::string_view base_name = arguments.word(1);
  const std::string_view variable_name = runtime::last_component(base_name);
  if (!groupfile::variable_name_fits(variable_name.size())) {
    return refuse(console, "Error: variable name must be 1 to 8 bytes", runtime::kExitRefusedInput);
  }
  runtime::Path object_path, group_path;
  // The two suffixes are as long: where one name fits, so does the other.
  if (!object_path.assign(base_name, kObjectSuffix) ||
      !group_path.assign(base_name, kGroupFileSuffix)) {
    return refuse(console, "Error opening file", runtime::kExitCannotOpen,
                  open_failure_reason(base_name, ENAMETOOLONG));
  }

  groupfile::Builder builder;

  File object(file_system);
  object.open_for_reading(object_path.c_str());
  if (const int system_error = object.pending_system_error();
      object.take_result_code() != runtime::kNoError) {
    return refuse(console, "Error opening file", runtime::kExitCannotOpen,
                  open_failure_reason(base_name, system_error));
  }
  const std::uint64_t object_size = object.size();
  if (!groupfile::object_fits(variable_name.size(), object_size)) {
    return refuse(console, "Error: object file too large", runtime::kExitRefusedInput);
  }

  File group(file_system);
  // Never written in place over the object it is made from (a group file
  // that is a link to it, in a directory the user may not write).
  group.create_replacement(group_path.c_str(), runtime::ExistingFile::replace, &object);
  if (const int system_error = group.pending_system_error();
      group.take_result_code() != runtime::kNoError) {
    return refuse(console, "Error creating file", runtime::kExitCannotCreate,
                  create_failure_reason(base_name, system_error, group.create_refused_on()));
  }
  console.write_text("Files opened");
  console.line_end();
  const FailureCheck check(console, base_name);

  builder.append_entry_fields(variable_name, static_cast<std::uint32_t>(object_size));
  builder.append_string_start(
      keywords::read_flag_byte({arguments.word(2), arguments.word(3), arguments.word(4)}));

  std::array<std::uint8_t, kBlockSize> block;
  const auto title_length = scan_title(object, check, block);
  if (!title_length) {
    return refuse(console, "Error: title longer than 255 bytes", runtime::kExitRefusedInput);
  }
  builder.append_title_length(*title_length);

  object.seek(0);
  check(object, CheckSite::rewind);
  group.write_all(builder.header());
  check(group, CheckSite::header);

  // Exactly the size the header promises: an object that shrinks or grows
  // meanwhile is a failed read, not a group file whose fields lie.
  std::uint64_t copied = 0;
  for (std::uint16_t number = 0; copied < object_size; ++number) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, object_size - copied));
    const std::size_t count = object.read_some(std::span(block).first(wanted));
    check(object, CheckSite::block_read, number);
    if (count == 0) check.stop(runtime::kErrorShortRead, CheckSite::block_read, number);
    const auto data = std::span(block).first(count);

    console.go_to(1, kProgressRow);
    group.write_all(data);
    check(group, CheckSite::block_write, number);
    copied += count;
    write_progress(console, static_cast<std::uint16_t>(copied), object_size);
    builder.sum_object_block(data);
  }
  std::uint8_t beyond;
  if (object.read_some(std::span(&beyond, 1)) != 0) {
    check.stop(runtime::kErrorShortRead, CheckSite::object_end);
  }
  check(object, CheckSite::object_end);
  console.line_end();

  console.write_text("Writing checksum. . .");
  console.line_end();
  group.write_all(builder.finish_checksums().bytes());
  check(group, CheckSite::trailer);

  object.close();
  check(object, CheckSite::object_close);
  group.close();
  check(group, CheckSite::group_file_commit);
  // A break that came before this point, the closes included, stops the run
  // with nothing changed; once the new group file stands, the run is done,
  // and ends as a success whatever signal comes.
  console.act_on_break_request();
  runtime::hold_end_signals_until_exit();
  group.commit_replacement();
  check(group, CheckSite::group_file_commit);
  runtime::ignore_break_requests();

  console.write_text("Done.");
  console.line_end();
  return runtime::kExitSuccess;
}

}  // namespace vxpack::convert
