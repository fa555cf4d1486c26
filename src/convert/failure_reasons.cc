/*
 * Words the line printed under a failure, building each one afresh in a ReasonLine that is
 * returned by value. For a failure stop, two lookups work together: the check site picks which of
 * the run's two files to name, and the code, with site and object form, picks the words that
 * follow. The reasons that take the command's arguments treat word 1 as the base name and repeat
 * the words from 2 on, so that the reader gets a command to type. No state is kept between calls.
 */
#include "convert/failure_reasons.h"

#include <cerrno>
#include <charconv>

#include "groupfile/groupfile.h"
#include "runtime/process/error_codes.h"
#include "runtime/text/path.h"

namespace vxpack::convert {

namespace {

using runtime::describe_system_error;

enum class RunFile { object, group_file };

RunFile file_checked_at(CheckSite site) {
  switch (site) {
    case CheckSite::header:
    case CheckSite::block_write:
    case CheckSite::trailer:
    case CheckSite::group_file_commit:
      return RunFile::group_file;
    // Sites not listed above count as the object's, so a new site that concerns the group file
    // needs its own case, or the line will name NAME.obj.
    default:
      return RunFile::object;
  }
}

// What a code means, said after the name of the file it concerns.
struct CodeMeaning {
  std::string_view link;  // between the name and the words
  std::string_view words;
  // Set for the two device faults alone: both take EIO's words, and only this tells a write from a
  // read.
  std::string_view qualifier = {};
};

// The limit is typed out in both title messages below, so a changed constant stops the build here
// until they are reworded.
static_assert(groupfile::kMaxTitleLength == 255, "the title scan's words give the limit");

// The manual page's table of codes, in words. Where a code stands for one
// system error, the words are that error's.
CodeMeaning meaning_of(int code, CheckSite site, ObjectForm form) {
  switch (code) {
    case runtime::kErrorFileNotFound:
      return {": ", describe_system_error(ENOENT)};
    case runtime::kErrorPathNotFound:
      return {": ", "path not found"};
    case runtime::kErrorTooManyOpenFiles:
      return {": ", describe_system_error(EMFILE)};
    case runtime::kErrorAccessDenied:
      return {": ", describe_system_error(EACCES)};
    case runtime::kErrorInvalidHandle:
      return {": ", "invalid handle"};
    case runtime::kErrorShortRead:
      // Only the title scan looks for a byte that may not come; the other
      // reads take the size found at the open, and more or less is a change.
      // An Intel HEX object's title is in the image its records give.
      if (site == CheckSite::title_scan) {
        return {": ", form == ObjectForm::raw
                          ? "no zero byte ends the title within its first 255 bytes"
                          : "no zero byte ends the title within the first 255 bytes of its image"};
      }
      // Linked by a space, not a colon, because the name is the sentence's subject: "hello.obj
      // changed size while it was read".
      return {" ", "changed size while it was read"};
    case runtime::kErrorShortWrite:
      return {": ", "disk full or file-size limit reached"};
    case runtime::kErrorFileNotOpen:
      return {": ", "file not open"};
    case runtime::kErrorWriteProtected:
      return {": ", describe_system_error(EROFS)};
    case runtime::kErrorDriveNotReady:
      return {": ", "device not ready"};
    case runtime::kErrorSeek:
      return {": ", "seek error"};
    case runtime::kErrorDeviceWriteFault:
      return {": ", describe_system_error(EIO), " while writing"};
    case runtime::kErrorDeviceReadFault:
      return {": ", describe_system_error(EIO), " while reading"};
    default:
      return {": ", "unexpected system failure"};
  }
}

ReasonLine& file_name(ReasonLine& line, std::string_view base_name, RunFile file) {
  return line.name(base_name, file == RunFile::object ? kObjectSuffix : kGroupFileSuffix);
}

// " W2 W3 ...": the words after the base name, for a command shown whole.
ReasonLine& other_words(ReasonLine& line, const runtime::Arguments& arguments) {
  // Words count from 1 and the last is included; with the base name alone the loop adds nothing.
  for (std::size_t number = 2; number <= arguments.count(); ++number) {
    line.text(" ").name(arguments.word(number));
  }
  return line;
}

}  // namespace

ReasonLine open_failure_reason(std::string_view base_name, int system_error) {
  ReasonLine line;
  file_name(line, base_name, RunFile::object).text(": ").text(describe_system_error(system_error));
  return line;
}

std::optional<ReasonLine> suffix_reason(const runtime::Arguments& arguments) {
  const std::string_view base_name = arguments.word(1);
  for (const std::string_view suffix : {kObjectSuffix, kGroupFileSuffix}) {
    if (!base_name.ends_with(suffix)) continue;
    const std::string_view without = base_name.substr(0, base_name.size() - suffix.size());
    // Only the last component is measured: "dir/hello.obj" leaves "hello", 5 bytes, which fits.
    // "greetings.obj" leaves 9 bytes and ".obj" leaves none; the shortened name would be refused
    // as well, so no advice is given. Leaving the loop loses nothing, as no name ends in both
    // suffixes.
    if (!groupfile::variable_name_fits(runtime::last_component(without).size())) break;
    ReasonLine line;
    line.name(base_name).text(": give the name without ").text(suffix).text(": vxpack ");
    // The directory part stays in the suggested command, so it still points at the same place.
    line.name(without);
    for (std::size_t number = 2; number <= arguments.count(); ++number) {
      line.text(" ").name(arguments.word(number));
    }
    return line;
  }
  return std::nullopt;
}

std::optional<ReasonLine> option_reason(const runtime::Arguments& arguments) {
  const std::string_view base_name = arguments.word(1);
  // Tests the first byte only; whether an object of that name exists is for the caller to settle
  // first. The "./" advised below changes that first byte, so the suggested command does not come
  // back here.
  if (!base_name.starts_with('-')) return std::nullopt;
  ReasonLine line;
  line.text("vxpack has no option ").name(base_name).text(" (it has --help and --version); ");
  line.text("a program named ").name(base_name).text(" is packed by vxpack ./").name(base_name);
  return other_words(line, arguments);
}

ReasonLine forerunner_reason(std::string_view base_name, const ObjectForerunner& forerunner) {
  ReasonLine line = open_failure_reason(base_name, ENOENT);
  // An object may itself be Intel HEX text, so a rename is enough here, while a source has to be
  // assembled.
  if (forerunner.intel_hex) {
    line.text("; rename ").name(base_name, forerunner.suffix);
    line.text(", the Intel HEX output, to ").name(base_name, kObjectSuffix);
  } else {
    line.text("; assemble ").name(base_name, forerunner.suffix);
    line.text(" into ").name(base_name, kObjectSuffix).text(" first");
  }
  return line;
}

ReasonLine empty_object_reason(std::string_view base_name, ObjectForm form) {
  ReasonLine line;
  // An Intel HEX text can have bytes and still give no data, so "the file is empty" is kept for
  // the raw form.
  file_name(line, base_name, RunFile::object)
      .text(form == ObjectForm::raw ? ": the file is empty" : ": its records hold no data");
  return line;
}

ReasonLine variable_name_reason(const runtime::Arguments& arguments) {
  // The suffix goes first because it may be the whole trouble: "hello.obj" has 9 bytes, but
  // "hello" fits, and a complaint about length would hide that.
  if (std::optional<ReasonLine> suffix = suffix_reason(arguments)) return *suffix;
  const std::string_view base_name = arguments.word(1);
  const std::string_view variable_name = runtime::last_component(base_name);
  ReasonLine line;
  // A base name such as "dir/" has nothing after its directory, so the whole base name is shown
  // instead of an empty one.
  if (variable_name.empty()) {
    line.name(base_name).text(": 0 bytes after its directory part");
  } else {
    // Room for the 20 digits of the largest 64-bit size, so the conversion cannot run out of
    // space. to_chars writes no terminating zero; the length comes from the end pointer.
    char length[24];
    const char* const end = std::to_chars(length, length + sizeof length, variable_name.size()).ptr;
    line.name(variable_name).text(": ").text({length, static_cast<std::size_t>(end - length)});
    line.text(" bytes");
  }
  line.text("; a TI-85 variable name has 1 to ");
  static_assert(groupfile::kMinVariableNameLength == 1 && groupfile::kMaxVariableNameLength == 8,
                "the line gives the limits");
  return line.text("8");
}

ReasonLine create_failure_reason(std::string_view base_name, int system_error,
                                 runtime::CreateSubject refused) {
  ReasonLine line;
  if (refused == runtime::CreateSubject::target) {
    file_name(line, base_name, RunFile::group_file);
  } else {
    // Empty for a plain name such as "prog", which is why the current directory is then named in
    // words.
    const std::string_view directory = runtime::directory_part(base_name);
    line.text("cannot create a file in ");
    if (directory.empty()) {
      line.text("the current directory");
    } else {
      line.name(directory);
    }
  }
  line.text(": ").text(runtime::describe_target_refusal(system_error));
  return line;
}

ReasonLine failure_stop_reason(std::string_view base_name, int code, CheckSite site,
                               ObjectForm form) {
  // A short write at block_write, for example, gives "prog.85g: disk full or file-size limit
  // reached".
  const CodeMeaning meaning = meaning_of(code, site, form);
  ReasonLine line;
  file_name(line, base_name, file_checked_at(site))
      .text(meaning.link)
      .text(meaning.words)
      .text(meaning.qualifier);
  return line;
}

ReasonLine unflushed_commit_reason(std::string_view base_name, int code) {
  // Site and form sway only the short-read code, and the form only at the title scan, so the raw
  // form passed here has no effect. The meaning's link is left out because this line brings its
  // own colon.
  const CodeMeaning meaning = meaning_of(code, CheckSite::group_file_commit, ObjectForm::raw);
  ReasonLine line;
  file_name(line, base_name, RunFile::group_file)
      .text(": in place, maybe not on the disk: ")
      .text(meaning.words)
      .text(meaning.qualifier);
  return line;
}

}  // namespace vxpack::convert
