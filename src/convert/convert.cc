#include "convert/convert.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "convert/failure_reasons.h"
#include "groupfile/file_kinds.h"
#include "groupfile/groupfile.h"
#include "intelhex/intel_hex.h"
#include "keywords/keywords.h"
#include "runtime/console/failure_stop.h"
#include "runtime/files/files.h"
#include "runtime/process/process.h"
#include "runtime/text/path.h"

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

// The first of the files that stand for a missing NAME.obj not yet made,
// beside where it was looked for; nullptr where none can be opened.
const ObjectForerunner* forerunner_of(std::string_view base_name,
                                      runtime::FileSystem& file_system) {
  for (const ObjectForerunner& forerunner : kObjectForerunners) {
    runtime::Path path;
    runtime::Handle handle;
    if (!path.assign(base_name, forerunner.suffix) ||
        file_system.open_for_reading(path.c_str(), handle) != 0) {
      continue;
    }
    file_system.close(handle);
    return &forerunner;
  }
  return nullptr;
}

// The line after "Error opening file". For a missing object, what was most
// likely meant: "vxpack hello.obj" means hello.obj, not the hello.obj.obj
// that is missing; "vxpack -V", an option; a source or a linker's output
// beside it, a step not yet taken. Else the system's reason.
ReasonLine object_open_reason(const runtime::Arguments& arguments, int system_error,
                              runtime::FileSystem& file_system) {
  const std::string_view base_name = arguments.word(1);
  if (system_error == ENOENT) {
    if (std::optional<ReasonLine> suffix = suffix_reason(arguments)) return *suffix;
    if (std::optional<ReasonLine> option = option_reason(arguments)) return *option;
    if (const ObjectForerunner* forerunner = forerunner_of(base_name, file_system)) {
      return forerunner_reason(base_name, *forerunner);
    }
  }
  return open_failure_reason(base_name, system_error);
}

// The failure check of the run: a pending error code is a failure stop,
// with the report and a line that names the file and says why.
class FailureCheck {
 public:
  FailureCheck(Console& console, std::string_view base_name, ObjectForm form)
      : console_(console), base_name_(base_name), form_(form) {}

  void operator()(const File& file, CheckSite site, std::uint16_t detail = 0) const {
    if (file.pending_error() != runtime::kNoError) stop(file.pending_error(), site, detail);
  }

  [[noreturn]] void stop(int code, CheckSite site, std::uint16_t detail = 0) const {
    stop(code, site, detail, failure_stop_reason(base_name_, code, site, form_));
  }

  // Error 100 at the title scan for an object with no byte to scan.
  [[noreturn]] void stop_empty() const {
    stop(runtime::kErrorShortRead, CheckSite::title_scan, 0,
         empty_object_reason(base_name_, form_));
  }

  // After the commit: once the new file is in place, only the flush of its
  // directory can have failed, and the line says that the file is there.
  void after_commit(const File& group) const {
    const int code = group.pending_error();
    if (code == runtime::kNoError) return;
    if (!group.replacement_committed()) stop(code, CheckSite::group_file_commit);
    stop(code, CheckSite::group_file_commit, 0, unflushed_commit_reason(base_name_, code));
  }

 private:
  [[noreturn]] void stop(int code, CheckSite site, std::uint16_t detail,
                         const ReasonLine& reason) const {
    runtime::failure_stop(console_, code, CheckPlace{static_cast<std::uint16_t>(site), detail},
                          reason.view());
  }

  Console& console_;
  std::string_view base_name_;
  ObjectForm form_;
};

// The object's first bytes, as many as the title scan looks at, or fewer
// where a zero byte ends the title sooner.
struct ObjectHead {
  std::array<std::uint8_t, intelhex::kDetectionLength> storage;
  static_assert(intelhex::kDetectionLength == groupfile::kMaxTitleLength + 1,
                "the head is both what tells Intel HEX and what the raw title scan looks at");
  std::size_t length = 0;
  // Whether the bytes wanted all came. If not, the read failed, its code
  // pending on the object, or found the end before the size taken at the
  // open: what the bytes not read hold is not known.
  bool complete = false;

  std::span<const std::uint8_t> bytes() const { return std::span(storage).first(length); }
};

// Reads the head, before anything is made: it tells a raw object from an
// Intel HEX text. A failure is left for the title scan to report.
ObjectHead read_head(File& object) {
  ObjectHead head;
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(object.size(), head.storage.size()));
  while (head.length < wanted) {
    const auto rest = std::span(head.storage).subspan(head.length, wanted - head.length);
    const std::size_t count = object.read_some(rest);
    if (count == 0) return head;
    head.length += count;
    if (std::find(rest.begin(), rest.begin() + count, 0) != rest.begin() + count) break;
  }
  head.complete = true;
  return head;
}

// The read after the last byte of the size taken at the open, which must
// find the end: a byte there means the object grew.
void check_object_end(File& object, const FailureCheck& check) {
  std::uint8_t beyond;
  if (object.read_some(std::span(&beyond, 1)) != 0) {
    check.stop(runtime::kErrorShortRead, CheckSite::object_end);
  }
  check(object, CheckSite::object_end);
}

// Reads block `number` of the object, of `into`'s size exactly unless the
// read comes short; nothing at all is a failure stop.
std::span<const std::uint8_t> read_block(File& object, std::span<std::uint8_t> into,
                                         std::uint16_t number, const FailureCheck& check) {
  const std::size_t count = object.read_some(into);
  check(object, CheckSite::block_read, number);
  if (count == 0) check.stop(runtime::kErrorShortRead, CheckSite::block_read, number);
  return into.first(count);
}

// Decodes an Intel HEX object whole: its head, then the rest of the size
// taken at the open in blocks, each read checked as a raw object's are.
// Returns whether the text is sound; the decoder then holds the image, else
// the first fault, and the text after it is not read.
bool decode_intel_hex(File& object, const ObjectHead& head, intelhex::Decoder& decoder,
                      const FailureCheck& check, std::span<std::uint8_t> block) {
  if (!decoder.feed(head.bytes())) return false;
  std::uint64_t decoded = head.length;
  for (std::uint16_t number = 0; decoded < object.size(); ++number) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), object.size() - decoded));
    const auto text = read_block(object, block.first(wanted), number, check);
    if (!decoder.feed(text)) return false;
    decoded += text.size();
  }
  check_object_end(object, check);
  return decoder.finish();
}

// Room for a decoder in the run's own frame, where one is made only for an
// Intel HEX object: left as it is until then (std::optional would clear all
// of its 74 KiB for a raw object too).
class DecoderRoom {
 public:
  intelhex::Decoder& make(std::uint32_t image_limit) {
    return *std::construct_at(reinterpret_cast<intelhex::Decoder*>(bytes_), image_limit);
  }

 private:
  static_assert(std::is_trivially_destructible_v<intelhex::Decoder>, "nothing to undo at the end");
  alignas(intelhex::Decoder) std::byte bytes_[sizeof(intelhex::Decoder)];
};

// What a run packs, block by block, whichever form the object has: a raw
// object's own bytes, read again from its start, or the image of an Intel
// HEX text, decoded whole before anything is made (its reads and its end
// checked then), which needs no call to be read.
class ObjectSource {
 public:
  // The form is the head's: where it is not all there, what follows it is
  // not known, and the object is read as raw, whose title scan reports the
  // failure.
  ObjectSource(File& object, const ObjectHead& head)
      : object_(object),
        head_(head),
        form_(head.complete && intelhex::is_intel_hex(head.bytes()) ? ObjectForm::intel_hex
                                                                    : ObjectForm::raw) {}

  ObjectForm form() const { return form_; }

  // Takes what is packed beside a variable name of `name_length` bytes, or
  // says why it cannot be: an object too large, or an Intel HEX text's first
  // fault.
  std::optional<ReasonLine> take(std::size_t name_length, const FailureCheck& check) {
    if (form_ == ObjectForm::raw) {
      if (groupfile::object_fits(name_length, object_.size())) return std::nullopt;
      return ReasonLine().text("Error: object file too large");
    }
    intelhex::Decoder& decoder = decoder_room_.make(groupfile::max_object_size(name_length));
    if (!decode_intel_hex(object_, head_, decoder, check, block_)) {
      return ReasonLine().text("Error: ").text(decoder.message());
    }
    image_ = decoder.image();
    return std::nullopt;
  }

  std::uint64_t size() const { return form_ == ObjectForm::raw ? object_.size() : image_.size(); }

  // The bytes packed that were read before the group file was made: a raw
  // object's head, an Intel HEX text's whole image.
  std::span<const std::uint8_t> first_bytes() const {
    return form_ == ObjectForm::raw ? head_.bytes() : image_;
  }

  // Before the first block.
  void rewind(const FailureCheck& check) {
    if (form_ != ObjectForm::raw) return;
    object_.seek(0);
    check(object_, CheckSite::rewind);
  }

  // Block `number`, the bytes after those handed out before: a block's
  // worth, or what is left, fewer where a raw object's read comes short.
  std::span<const std::uint8_t> next_block(std::uint16_t number, const FailureCheck& check) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size() - handed_out_));
    const auto data = form_ == ObjectForm::raw
                          ? read_block(object_, std::span(block_).first(wanted), number, check)
                          : image_.subspan(static_cast<std::size_t>(handed_out_), wanted);
    handed_out_ += data.size();
    return data;
  }

  // After the last block: the object ends where the size taken at the open
  // said.
  void check_end(const FailureCheck& check) {
    if (form_ == ObjectForm::raw) check_object_end(object_, check);
  }

 private:
  File& object_;
  const ObjectHead& head_;
  const ObjectForm form_;
  std::span<const std::uint8_t> image_;
  std::uint64_t handed_out_ = 0;
  std::array<std::uint8_t, kBlockSize> block_;
  DecoderRoom decoder_room_;
};

// The title's length: the bytes before the first zero byte of `object`, of
// which the title scan looks at the first 256 at most. Where no zero byte
// stands among them, an object as long ends in a failure stop (error 100),
// a longer one's title passes the format's limit: nullopt. An empty object
// is said to be one.
std::optional<std::uint8_t> scan_title(std::span<const std::uint8_t> object,
                                       const FailureCheck& check) {
  if (object.empty()) check.stop_empty();
  const auto head = object.first(std::min(object.size(), groupfile::kMaxTitleLength + 1));
  if (const auto zero = std::find(head.begin(), head.end(), 0); zero != head.end()) {
    return static_cast<std::uint8_t>(zero - head.begin());
  }
  if (!groupfile::title_fits(head.size())) return std::nullopt;
  check.stop(runtime::kErrorShortRead, CheckSite::title_scan);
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

// The words in the places keywords count in, after the base name.
keywords::KeywordArguments keyword_arguments_of(const runtime::Arguments& arguments) {
  return {arguments.word(2), arguments.word(3), arguments.word(4)};
}

// After "Done.": the words after the base name that changed nothing, such
// as a misspelt keyword. A word that stands for a keyword that would count
// in its place gets a line that names that keyword; lib past the second
// word, the line that says where it counts; the others share one line
// with the keywords. No line where every word counted. Shown as the reason
// lines show names, so that no word sends controls to the terminal.
void note_ignored_words(Console& console, const runtime::Arguments& arguments) {
  const keywords::KeywordArguments keyword_arguments = keyword_arguments_of(arguments);
  bool any = false, library_misplaced = false;
  for (std::size_t place = 2; place <= arguments.count(); ++place) {
    if (keywords::changes_flag_byte(keyword_arguments, place)) continue;
    if (!keywords::meant_keyword(keyword_arguments, place).empty()) continue;
    const std::string_view word = arguments.word(place);
    if (place > 2 && keywords::resembles(word, keywords::kLibraryKeyword)) {
      library_misplaced = true;
      // Its own line names it and says why.
      if (word == keywords::kLibraryKeyword) continue;
    }
    console.write_text(any ? " " : "ignored: ");
    any = true;
    ReasonLine shown;
    console.write_text(shown.name(word).view());
  }
  if (any) {
    console.write_text(" (the keywords are ");
    console.write_text(keywords::kKeywordList);
    console.write_text(")");
    console.line_end();
  }
  for (std::size_t place = 2; place <= arguments.count(); ++place) {
    const std::string_view meant = keywords::meant_keyword(keyword_arguments, place);
    if (meant.empty()) continue;
    ReasonLine line;
    line.text("ignored: ").name(arguments.word(place)).text(" (did you mean ");
    console.write_text(line.text(meant).text("?)").view());
    console.line_end();
  }
  if (library_misplaced) {
    ReasonLine line;
    line.text("lib counts only as the second word: vxpack ").name(arguments.word(1));
    console.write_text(line.text(" lib").view());
    console.line_end();
  }
}

// After "Done.": what the bytes packed say of the program. Where they
// start as a known format does (a link file, an image, an archive), the
// object is most likely the wrong file, and sent to a calculator it would
// run as machine code; else, where the title is no text, the object most
// likely lacks its title and starts with code, which the shell would list
// as garbage and run from mid-instruction. Packed all the same: the run's
// bytes and status do not depend on it.
void note_packed_bytes(Console& console, std::string_view base_name,
                       std::span<const std::uint8_t> packed_head, std::uint8_t title_length) {
  ReasonLine note;
  note.text("note: ");
  if (const std::string_view format = groupfile::describe_known_format(packed_head);
      !format.empty()) {
    note.name(base_name, kObjectSuffix).text(" is ").text(groupfile::indefinite_article(format));
    note.text(" ").text(format);
    note.text(", not an assembled program");
  } else if (const auto title = packed_head.first(title_length); !groupfile::title_is_text(title)) {
    if (title.empty()) {
      note.text("the title is empty");
    } else {
      note.text("the title \"");
      // As vxinfo quotes it: its own quote marks and backslashes as \xNN
      // too, so that the quotes around it are its ends.
      for (const std::uint8_t byte : title) {
        const char shown = static_cast<char>(byte);
        if (shown == '"' || shown == '\\') {
          note.text(shown == '"' ? "\\x22" : "\\x5C");
        } else {
          note.name({&shown, 1});
        }
      }
      note.text("\" is not text");
    }
    note.text("; a ZShell program starts with its title and a zero byte (defm \"Title\", 0)");
  } else {
    return;
  }
  console.write_text(note.view());
  console.line_end();
}

}  // namespace

// The run's file-system calls, in this order, each followed by its check.
// The sites are the manual page's table of check sites, and the tests hold the
// same order in tests/support/run_contract.h: a call added or moved here
// changes both.
//   open the object, take its size                            66
//     (missing: open and close what was to become it, beside
//     it, until one opens)                                    66
//   read its head: up to 256 bytes, or its title's zero byte  (0001)
//   Intel HEX only: per block, read the rest of its text      0004
//     read once beyond the end, where nothing may come        0006
//   create the replacement                                    73
//     (written in place: keep the target's old content)       73
//   (the head's read checked, a raw object's title scanned)   0001
//   raw only: rewind the object                               0002
//   write the header                                          0003
//   per block: raw only, read it; write it                    0004, 0005
//   raw only: read once beyond the end                        0006
//   write the check byte and the file checksum                0007
//   close the object                                          0008
//   flush and close the group file (written in place: cut it
//     to its length first), rename it into place and flush
//     its directory, then let the directory go                0009
// Every write goes on until all its bytes are out. An Intel HEX object is
// decoded whole before anything is made, and its image packed as a raw
// object of those bytes would be.
int run_conversion(const runtime::Arguments& arguments, Console& console,
                   runtime::FileSystem& file_system) {
  // The files are named by the base name as typed, directory part and all;
  // the variable by its last component, the name the calculator shows.
  const std::string_view base_name = arguments.word(1);
  const std::string_view variable_name = runtime::last_component(base_name);
  if (!groupfile::variable_name_fits(variable_name.size())) {
    return refuse(console, "Error: variable name must be 1 to 8 bytes", runtime::kExitRefusedInput,
                  variable_name_reason(arguments));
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
                  object_open_reason(arguments, system_error, file_system));
  }
  const ObjectHead head = read_head(object);
  ObjectSource source(object, head);
  const FailureCheck check(console, base_name, source.form());
  // What is packed must fit, and an Intel HEX text be sound, before
  // anything is made.
  if (const std::optional<ReasonLine> refusal = source.take(variable_name.size(), check)) {
    return refuse(console, refusal->view(), runtime::kExitRefusedInput);
  }
  const std::uint64_t packed_size = source.size();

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

  builder.append_entry_fields(variable_name, static_cast<std::uint32_t>(packed_size));
  builder.append_string_start(keywords::read_flag_byte(keyword_arguments_of(arguments)));

  check(object, CheckSite::title_scan);
  if (!head.complete) check.stop(runtime::kErrorShortRead, CheckSite::title_scan);
  const auto title_length = scan_title(source.first_bytes(), check);
  if (!title_length) {
    return refuse(console, "Error: title longer than 255 bytes", runtime::kExitRefusedInput);
  }
  builder.append_title_length(*title_length);

  source.rewind(check);
  group.write_all(builder.header());
  check(group, CheckSite::header);

  // Exactly the size the header promises: an object that shrinks or grows
  // meanwhile is a failed read, not a group file whose fields lie.
  std::uint64_t copied = 0;
  for (std::uint16_t number = 0; copied < packed_size; ++number) {
    const auto data = source.next_block(number, check);
    console.go_to(1, kProgressRow);
    group.write_all(data);
    check(group, CheckSite::block_write, number);
    copied += data.size();
    write_progress(console, static_cast<std::uint16_t>(copied), packed_size);
    builder.sum_object_block(data);
  }
  source.check_end(check);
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
  check.after_commit(group);
  runtime::ignore_break_requests();

  console.write_text("Done.");
  console.line_end();
  note_ignored_words(console, arguments);
  note_packed_bytes(console, base_name, source.first_bytes(), *title_length);
  return runtime::kExitSuccess;
}

}  // namespace vxpack::convert
