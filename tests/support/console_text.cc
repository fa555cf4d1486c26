/*
 * Builds the messages that tests compare with the programs' output, from two tables of words and a
 * set of small functions that join strings. Lines about a file put its name and suffix in front,
 * then take the words from the table for system errors or from the one for runtime error codes.
 * Longer lines are made from shorter ones, so a wording shared by several messages changes in one
 * place. The last functions turn console text into lines and back, and hold the usage screen. The
 * functions keep no state between calls; the tables and the usage lines are constant.
 */
#include "support/console_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace vxpack::testing {

namespace {

// Searched from the top, so the first row wins where a platform gives two of these names the same
// number; a switch would not compile there. The names under #ifdef are left out where the platform
// does not define them.
const ErrorWords kErrorWords[] = {
    {ENOENT, "no such file or directory"},
    {ENOTDIR, "not a directory"},
    {ENAMETOOLONG, "file name too long"},
    {EILSEQ, "invalid file name"},
#ifdef ELOOP
    {ELOOP, "too many levels of symbolic links"},
#endif
    {EMFILE, "too many open files"},
    {ENFILE, "too many open files"},
    {EACCES, "permission denied"},
    {EPERM, "operation not permitted"},
    {EISDIR, "is a directory"},
#ifdef ETXTBSY
    {ETXTBSY, "text file busy"},
#endif
    {EBADF, "bad file descriptor"},
    {ENOSPC, "no space left on device"},
    {EFBIG, "file too large"},
#ifdef EDQUOT
    {EDQUOT, "disk quota exceeded"},
#endif
    {EROFS, "read-only file system"},
    {ENXIO, "no such device or address"},
    {ENODEV, "no such device"},
    {ESPIPE, "illegal seek"},
    {EIO, "input/output error"},
    {EEXIST, "file exists"},
    {EAGAIN, "resource temporarily unavailable"},
    {EINVAL, "invalid argument"},
    {EXDEV, "not on the same file system"},
};

// The manual page's table of codes, in words.
struct CodeWords {
  int code;
  std::string_view words;
};
// The row for 100 holds only for the scan of a raw object's title: report_reason answers the other
// uses of 100 before it looks here.
const CodeWords kCodeWords[] = {
    {2, "no such file or directory"},
    {3, "path not found"},
    {4, "too many open files"},
    {5, "permission denied"},
    {6, "invalid handle"},
    {100, "no zero byte ends the title within its first 255 bytes"},
    {101, "disk full or file-size limit reached"},
    {103, "file not open"},
    {150, "read-only file system"},
    {152, "device not ready"},
    {156, "seek error"},
    {160, "input/output error while writing"},
    {161, "input/output error while reading"},
    {162, "unexpected system failure"},
};

// Starts with its own "; " so that it can follow a byte count directly.
constexpr std::string_view kNameLimits = "; a TI-85 variable name has 1 to 8";

// With no other words nothing is added, not even a blank, so the line never ends in a stray space.
std::string with_other_words(std::string line, std::string_view other_words) {
  if (!other_words.empty()) line.append(" ").append(other_words);
  return line;
}

// "sub/" of "sub/prog", where the new file is made; empty for the current
// directory.
std::string_view directory_of(std::string_view base_name) {
#ifdef _WIN32
  // Either slash; "C:prog" is in drive C's current directory.
  std::size_t end = base_name.find_last_of("/\\");
  // Only a name without a slash gets here: "C:prog" gives "C:", while "C:\sub\prog" was already
  // cut after its last slash.
  if (end == std::string_view::npos && base_name.size() >= 2 && base_name[1] == ':') end = 1;
#else
  const std::size_t end = base_name.rfind('/');
#endif
  // The slash is kept, so "/prog" gives "/", the root, and not the empty view that means the
  // current directory. The result points into `base_name` and is valid only as long as its
  // characters are.
  return end == std::string_view::npos ? std::string_view() : base_name.substr(0, end + 1);
}

}  // namespace

// The views returned point at string literals, so a caller may keep them. An unlisted number still
// gets words, which means a test cannot tell two unlisted errors apart by this text.
std::string_view system_error_words(int system_error) {
  for (const ErrorWords& row : kErrorWords) {
    if (row.system_error == system_error) return row.words;
  }
  return "system error";
}

std::span<const ErrorWords> error_words() { return kErrorWords; }

std::string object_missing(std::string_view base_name) {
  return std::string(base_name) + ".obj: " + std::string(kObjectMissing);
}

std::string object_missing_beside_source(std::string_view base_name, std::string_view suffix) {
  const std::string name(base_name);
  return object_missing(base_name) + "; assemble " + name + std::string(suffix) + " into " + name +
         ".obj first";
}

std::string object_missing_beside_intel_hex(std::string_view base_name, std::string_view suffix) {
  const std::string name(base_name);
  return object_missing(base_name) + "; rename " + name + std::string(suffix) +
         ", the Intel HEX output, to " + name + ".obj";
}

std::string open_refused(std::string_view base_name, int system_error) {
  // ENOENT goes through object_missing, so this line and the longer ones that add advice share the
  // same beginning.
  if (system_error == ENOENT) return object_missing(base_name);
  return std::string(base_name) + ".obj: " + std::string(system_error_words(system_error));
}

// Takes the last four bytes as the suffix without checking them, so `typed` must have at least
// four; with fewer, the subtraction wraps and substr throws. The suffix is shown in the case it
// was typed: "HELLO.OBJ" gives "without .OBJ: vxpack HELLO".
std::string suffix_reason(std::string_view typed, std::string_view other_words) {
  const std::string_view suffix = typed.substr(typed.size() - 4);
  const std::string_view without = typed.substr(0, typed.size() - 4);
  return with_other_words(std::string(typed) + ": give the name without " + std::string(suffix) +
                              ": vxpack " + std::string(without),
                          other_words);
}

std::string option_reason(std::string_view name, std::string_view other_words) {
  const std::string shown(name);
  return with_other_words("vxpack has no option " + shown +
                              " (it has --help and --version); a program named " + shown +
                              " is packed by vxpack ./" + shown,
                          other_words);
}

// The length comes from the caller and is not measured on `shown`, so the two may differ when the
// name is shown in another form than its bytes.
std::string name_length_reason(std::string_view shown, std::size_t length) {
  return std::string(shown) + ": " + std::to_string(length) + " bytes" + std::string(kNameLimits);
}

std::string no_variable_name_reason(std::string_view base_name) {
  return std::string(base_name) + ": 0 bytes after its directory part" + std::string(kNameLimits);
}

std::string target_refused(std::string_view base_name, int system_error) {
  return target_refused(base_name, system_error_words(system_error));
}

std::string target_refused(std::string_view base_name, std::string_view words) {
  return std::string(base_name) + ".85g: " + std::string(words);
}

// Names the directory and not the target: "sub/prog" gives "sub/", and "prog" gives "the current
// directory".
std::string directory_refused(std::string_view base_name, int system_error) {
  const std::string_view directory = directory_of(base_name);
  return "cannot create a file in " +
         (directory.empty() ? std::string("the current directory") : std::string(directory)) +
         ": " + std::string(system_error_words(system_error));
}

std::string progress_text(std::uint64_t copied, std::uint64_t size) {
  return std::to_string(copied) + "/" + std::to_string(size) + " bytes copied";
}

// The last step is cut to `size`, so a size of two blocks and one byte gives three texts, the last
// with both numbers equal. An exact multiple of the block gives no extra text, and size 0 gives
// none at all.
std::vector<std::string> progress_after_each_block(std::uint64_t size) {
  std::vector<std::string> texts;
  for (std::uint64_t copied = 0; copied < size;) {
    copied = std::min<std::uint64_t>(size, copied + kBlockSize);
    texts.push_back(progress_text(copied, size));
  }
  return texts;
}

// Unlike progress_after_each_block, this has a progress line even for size 0: "0/0 bytes copied".
std::vector<std::string> done_lines(std::uint64_t size, const std::vector<std::string>& notes) {
  std::vector<std::string> lines{std::string(kFilesOpened), progress_text(size, size),
                                 std::string(kWritingChecksum), std::string(kDone)};
  lines.insert(lines.end(), notes.begin(), notes.end());
  return lines;
}

// Each word brings its own blank in front, so the list needs no separator. An empty list would
// still give a line, which is why ignored_notes checks before it calls.
std::string ignored_note(const std::vector<std::string>& ignored) {
  std::string note = "ignored:";
  for (const std::string& word : ignored) note += " " + word;
  return note + " (the keywords are vx, lib, start, end)";
}

std::string meant_keyword_note(std::string_view word, std::string_view keyword) {
  return "ignored: " + std::string(word) + " (did you mean " + std::string(keyword) + "?)";
}

std::string library_note(std::string_view base_name) {
  return "lib counts only as the second word: vxpack " + std::string(base_name) + " lib";
}

// The order of the three steps is the order of the lines on the console, and a test that compares
// whole output depends on it. With nothing ignored the result is empty.
std::vector<std::string> ignored_notes(std::string_view base_name, const IgnoredWords& ignored) {
  std::vector<std::string> notes;
  if (!ignored.listed.empty()) notes.push_back(ignored_note(ignored.listed));
  for (const auto& [word, keyword] : ignored.meant)
    notes.push_back(meant_keyword_note(word, keyword));
  if (ignored.library_past_second_word) notes.push_back(library_note(base_name));
  return notes;
}

// An empty `shown` selects the other wording, so it must mean an empty title. The text goes
// between the quote marks as it is; title_notes_of escapes it first.
std::string title_note(std::string_view shown) {
  const std::string what =
      shown.empty() ? "the title is empty" : "the title \"" + std::string(shown) + "\" is not text";
  return "note: " + what +
         "; a ZShell program starts with its title and a zero byte (defm \"Title\", 0)";
}

// Builds the shown form and judges the title in one pass. A quote mark or backslash is escaped but
// still counts as text: the title A"B alone gives no note, while A"B followed by byte 0x07 gives
// one that shows A\x22B\x07. Without a zero byte, all of `packed` is the title.
std::vector<std::string> title_notes_of(std::string_view packed) {
  const std::string_view title = packed.substr(0, packed.find('\0'));
  std::string shown;
  bool text = !title.empty();
  for (const char c : title) {
    // Where char is signed, a byte such as 0x80 would be negative and print as \xFFFFFF80; the
    // cast keeps it at two digits.
    const auto byte = static_cast<unsigned char>(c);
    const bool printable = byte >= 0x20 && byte <= 0x7E;
    text = text && printable;
    if (printable && c != '"' && c != '\\') {
      shown += c;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    shown += escaped;
  }
  if (text) return {};
  return {title_note(shown)};
}

std::string known_format_note(std::string_view object_name, std::string_view what) {
  return "note: " + std::string(object_name) + " is " + std::string(what) +
         ", not an assembled program";
}

// Cuts the file name off report_reason's line and puts the longer beginning in its place. This
// needs both to start with the same "NAME.85g: ", which holds because the commit site counts as a
// group file site. `code` must not be 100, whose line has no colon after the name.
std::string committed_report_reason(std::string_view base_name, int code) {
  const std::string file = std::string(base_name) + ".85g: ";
  const std::string reason = report_reason(base_name, code, Site::group_file_commit);
  return file + "in place, maybe not on the disk: " + reason.substr(file.size());
}

// The site's own value is printed as the part before the colon, so renumbering `Site` changes this
// text. The widths are minimums: code 5 prints as 005, and a site of 0x12 as 0012.
std::string runtime_error_report(int code, ReportPlace place) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", code,
                static_cast<unsigned>(place.site), static_cast<unsigned>(place.detail));
  return text;
}

std::string report_reason(std::string_view base_name, int code, Site site, ObjectForm form) {
  // These four sites concern the file being written; any other site is taken to concern the
  // object.
  const bool group_file = site == Site::header || site == Site::block_write ||
                          site == Site::trailer || site == Site::group_file_commit;
  const std::string file = std::string(base_name) + (group_file ? ".85g" : ".obj");
  // The order of the checks matters. Code 100 outside the title scan must be caught first, or the
  // table would blame the title; after this line, 100 can only come from the title scan, where the
  // form of the object picks the words.
  if (code == 100 && site != Site::title_scan) return file + " changed size while it was read";
  if (code == 100 && form == ObjectForm::intel_hex) {
    return file + ": no zero byte ends the title within the first 255 bytes of its image";
  }
  for (const CodeWords& row : kCodeWords) {
    if (row.code == code) return file + ": " + std::string(row.words);
  }
  // A code without a row gives a line that says so, and a failing comparison then shows which code
  // it was.
  return file + ": (no words for code " + std::to_string(code) + ")";
}

std::vector<int> codes_with_words() {
  std::vector<int> codes;
  for (const CodeWords& row : kCodeWords) codes.push_back(row.code);
  return codes;
}

std::string empty_object_reason(std::string_view base_name, ObjectForm form) {
  return std::string(base_name) +
         (form == ObjectForm::raw ? ".obj: the file is empty" : ".obj: its records hold no data");
}

std::string vxinfo_cannot_open(std::string_view shown, int system_error) {
  return "vxinfo: " + std::string(shown) +
         ": cannot open: " + std::string(system_error_words(system_error));
}

// Both overloads end in the same line, so the system's words and the file services' own differ
// only after "cannot write: ".
std::string vxinfo_cannot_write(std::string_view shown, int system_error) {
  return vxinfo_cannot_write(shown, system_error_words(system_error));
}

std::string vxinfo_cannot_write(std::string_view shown, std::string_view words) {
  return "vxinfo: " + std::string(shown) + ": cannot write: " + std::string(words);
}

std::string vxinfo_not_overwritten(std::string_view shown) {
  return "vxinfo: " + std::string(shown) + " exists, not overwritten (--force replaces it)";
}

std::string vxinfo_cannot_make_directory(std::string_view shown, int system_error) {
  return "vxinfo: " + std::string(shown) +
         ": cannot make the directory: " + std::string(system_error_words(system_error));
}

std::string vxinfo_unflushed(std::string_view shown, int system_error) {
  return "vxinfo: " + std::string(shown) + ": written, but not known to be on the disk: " +
         std::string(system_error_words(system_error));
}

// `line_end` must not be empty, since the loop moves forward by its length. An empty line in the
// middle is kept, and a final line end adds no line after it: "a\n\nb\n" gives "a", "" and "b".
// Empty text gives no lines.
std::vector<std::string> console_lines(std::string_view text, std::string_view line_end) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find(line_end);
    if (end == std::string_view::npos) {
      lines.push_back(std::string(text) + " [no line end]");
      break;
    }
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + line_end.size());
  }
  return lines;
}

// Undoes console_lines for text whose last line is ended, as long as no line holds `line_end`
// itself.
std::string plain_text(const std::vector<std::string>& lines, std::string_view line_end) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += line_end;
  }
  return text;
}

// Built on the first call and kept to the program's end, so the reference stays valid. The pause
// line must stay the 19th: usage_before_pause counts on it.
const std::vector<std::string>& usage_lines() {
  static const std::vector<std::string> lines = {
      "VXPACK v1.1  Packs TI-85 machine code into group files. Free software.",
      "Report problems and wishes on the vxpack project's issue tracker.",
      "",
      "VXPACK filename [vx|lib] [start] [end]",
      "",
      "filename is the OBJ file which VXPACK is to conduct its processes on.",
      "",
      "[vx] instructs the program that you want to convert the group file or",
      "string file into a Veltrix enhanced file ( ie with libraries ).",
      "",
      "[lib] will make the specified program into a library.  Note: this will render",
      "other parameters useless.",
      "",
      "[start] will make the group file execute on startup",
      "",
      "[end] will make the group file execute on shutdown",
      "",
      "No parameters will cause VXPACK to create a ZShell 4.0 file",
      "Press any key to continue. . .",
      "Examples:",
      "",
      "VXPACK contrast start end",
      "",
      "Makes contrast execute on startup and shutdown",
      "",
      "VXPACK lib1 lib",
      "",
      "Makes lib1 a library",
      "",
      "VXPACK example1 vx",
      "",
      "Makes example1 Veltrix enhanced.",
  };
  return lines;
}

// Both ends are included, so 1 and 19 give the elements at index 0 to 18; `first` must be at least
// 1 and `last` at most 32. The two iterators belong to one vector only because usage_lines()
// returns a reference; with a copy they would not match.
std::vector<std::string> usage_lines(int first, int last) {
  return {usage_lines().begin() + (first - 1), usage_lines().begin() + last};
}

std::vector<std::string> usage_before_pause() { return usage_lines(1, 19); }

}  // namespace vxpack::testing
