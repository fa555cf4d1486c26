#include "convert/convert.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>

#include "groupfile/groupfile.h"
#include "keywords/keywords.h"
#include "runtime/failure_stop.h"
#include "runtime/files.h"
#include "runtime/process.h"

namespace vxpack::convert {

namespace {

using runtime::CheckPlace;
using runtime::Console;
using runtime::File;

constexpr std::size_t kBlockSize = 2048;
constexpr int kProgressRow = 2;

CheckPlace at(CheckSite site, std::uint16_t detail = 0) {
  return {static_cast<std::uint16_t>(site), detail};
}

int refuse(Console& console, std::string_view message, int status) {
  console.write_text(message);
  console.line_end();
  return status;
}

// The title's length: the bytes before the object's first zero byte. An
// object with no zero byte at all ends in a failure stop (error 100); one
// whose title passes the format's limit gives nullopt.
std::optional<std::uint8_t> scan_title(File& object, Console& console,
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
    runtime::failure_check(object, console, at(CheckSite::title_scan));
    if (count == 0) {
      runtime::failure_stop(console, runtime::kErrorShortRead, at(CheckSite::title_scan));
    }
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
  const std::string_view name = arguments.word(1);
  if (!groupfile::name_fits(name.size())) {
    return refuse(console, "Error: name longer than 187 bytes", runtime::kExitRefusedInput);
  }
  runtime::Path object_path, group_path;
  object_path.assign(name, ".obj");
  group_path.assign(name, ".85g");

  groupfile::Builder builder;

  File object(file_system);
  object.open_for_reading(object_path.c_str());
  if (object.take_result_code() != runtime::kNoError) {
    return refuse(console, "Error opening file", runtime::kExitCannotOpen);
  }
  const std::uint64_t object_size = object.size();
  if (!groupfile::object_fits(name.size(), object_size)) {
    return refuse(console, "Error: object file too large", runtime::kExitRefusedInput);
  }

  File group(file_system);
  group.create_replacement(group_path.c_str());
  if (group.take_result_code() != runtime::kNoError) {
    return refuse(console, "Error creating file", runtime::kExitCannotCreate);
  }
  console.write_text("Files opened");
  console.line_end();

  builder.append_entry_fields(name, static_cast<std::uint32_t>(object_size));
  builder.append_string_start(
      keywords::read_flag_byte({arguments.word(2), arguments.word(3), arguments.word(4)}));

  std::array<std::uint8_t, kBlockSize> block;
  const auto title_length = scan_title(object, console, block);
  if (!title_length) {
    return refuse(console, "Error: title longer than 255 bytes", runtime::kExitRefusedInput);
  }
  builder.append_title_length(*title_length);

  object.seek(0);
  runtime::failure_check(object, console, at(CheckSite::rewind));
  group.write_all(builder.header());
  runtime::failure_check(group, console, at(CheckSite::header));

  // Exactly the size the header promises: an object that shrinks or grows
  // meanwhile is a failed read, not a group file whose fields lie.
  std::uint64_t copied = 0;
  for (std::uint16_t number = 0; copied < object_size; ++number) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, object_size - copied));
    const std::size_t count = object.read_some(std::span(block).first(wanted));
    runtime::failure_check(object, console, at(CheckSite::block_read, number));
    if (count == 0) {
      runtime::failure_stop(console, runtime::kErrorShortRead, at(CheckSite::block_read, number));
    }
    const auto data = std::span(block).first(count);

    console.go_to(1, kProgressRow);
    group.write_all(data);
    runtime::failure_check(group, console, at(CheckSite::block_write, number));
    copied += count;
    write_progress(console, static_cast<std::uint16_t>(copied), object_size);
    builder.sum_object_block(data);
  }
  std::uint8_t beyond;
  if (object.read_some(std::span(&beyond, 1)) != 0) {
    runtime::failure_stop(console, runtime::kErrorShortRead, at(CheckSite::object_end));
  }
  runtime::failure_check(object, console, at(CheckSite::object_end));
  console.line_end();

  console.write_text("Writing checksum. . .");
  console.line_end();
  group.write_all(builder.finish_checksums().bytes());
  runtime::failure_check(group, console, at(CheckSite::trailer));

  object.close();
  runtime::failure_check(object, console, at(CheckSite::object_close));
  group.close();
  runtime::failure_check(group, console, at(CheckSite::group_file_commit));
  // A break that came before this point, the closes included, stops the run
  // with nothing changed; once the new group file stands, the run is done,
  // and ends as a success whatever signal comes.
  console.act_on_break_request();
  runtime::hold_end_signals_until_exit();
  group.commit_replacement();
  runtime::failure_check(group, console, at(CheckSite::group_file_commit));
  runtime::ignore_break_requests();

  console.write_text("Done.");
  console.line_end();
  return runtime::kExitSuccess;
}

}  // namespace vxpack::convert
