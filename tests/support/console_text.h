// The programs' words as the tests expect them, in one place: what vxpack's
// console shows (its messages, the lines of a run and of the usage screen,
// the line after a failure that says which file and why, with the words
// for each code and each system error) and vxinfo's lines for a file it
// cannot take. A test that checks words takes them from here; changing a
// message means changing the program, this table and the documents that
// show it. The unit tests check the programs' message functions against it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/run_contract.h"

namespace vxpack::testing {

inline constexpr std::string_view kFilesOpened = "Files opened";
inline constexpr std::string_view kWritingChecksum = "Writing checksum. . .";
inline constexpr std::string_view kDone = "Done.";
inline constexpr std::string_view kCannotOpen = "Error opening file";
inline constexpr std::string_view kCannotCreate = "Error creating file";
inline constexpr std::string_view kVariableNameRefused =
    "Error: variable name must be 1 to 8 bytes";
inline constexpr std::string_view kObjectTooLarge = "Error: object file too large";
inline constexpr std::string_view kTitleTooLong = "Error: title longer than 255 bytes";

// The words for a system error number (errno), after a file's name in the
// line after a failure or in vxinfo's messages: "no such file or
// directory"; "system error" for a number without words of its own.
std::string_view system_error_words(int system_error);
// Each number with words of its own, and its words.
struct ErrorWords {
  int system_error;
  std::string_view words;
};
std::span<const ErrorWords> error_words();

// What the line after a refused create (vxpack's, and vxinfo's "cannot
// write") says of a target the file services refuse on their own, where no
// system error names why, after the name and ": ".
inline constexpr std::string_view kNotARegularFile = "not a regular file";
inline constexpr std::string_view kIsTheFileBeingRead = "is the file being read";
inline constexpr std::string_view kNotLookedAtWithoutProc =
    "cannot be looked at safely without /proc";
inline constexpr std::string_view kNoModesKept =
    "the file system keeps no modes, and the new file's is not the old one's";
// A link at the target's name that cannot be replaced.
inline constexpr std::string_view kLinkOfAnotherUser =
    "is another user's link in a sticky directory: not followed";
inline constexpr std::string_view kLinkInClosedDirectory =
    "is a link in a directory that takes no new file: not followed";

// The lines after "Error opening file". The object missing has words of its
// own, the system's for ENOENT: "prog.obj: no such file or directory".
inline constexpr std::string_view kObjectMissing = "no such file or directory";
std::string object_missing(std::string_view base_name);
// That line where what was to become the object stands beside it: a source
// not yet assembled ("...; assemble prog.asm into prog.obj first"), or a
// linker's Intel HEX output under its own name ("...; rename prog.ihx, the
// Intel HEX output, to prog.obj"); `suffix` with its dot.
std::string object_missing_beside_source(std::string_view base_name, std::string_view suffix);
std::string object_missing_beside_intel_hex(std::string_view base_name, std::string_view suffix);
// "prog.obj: is a directory": NAME.obj and the words for `system_error`, the
// object missing's line for ENOENT.
std::string open_refused(std::string_view base_name, int system_error);
// For a name typed with its suffix: "hello.obj: give the name without
// .obj: vxpack hello vx", `other_words` the words typed after it.
std::string suffix_reason(std::string_view typed, std::string_view other_words = "");
// For a first word that looks like an option: "vxpack has no option -V (it
// has --help and --version); a program named -V is packed by vxpack ./-V",
// `other_words` after it.
std::string option_reason(std::string_view name, std::string_view other_words = "");

// The lines after "Error: variable name must be 1 to 8 bytes": the
// variable's name as shown and its length, "greetings: 9 bytes; a TI-85
// variable name has 1 to 8", or for a name that ends in its directory part,
// "sub/: 0 bytes after its directory part; ...".
std::string name_length_reason(std::string_view shown, std::size_t length);
std::string no_variable_name_reason(std::string_view base_name);

// The lines after "Error creating file": "prog.85g: permission denied", the
// target refused with `system_error` or in the file services' own `words`;
// or, where the directory refused the new file, "cannot create a file in
// sub/: permission denied" ("... in the current directory: ...").
std::string target_refused(std::string_view base_name, int system_error);
std::string target_refused(std::string_view base_name, std::string_view words);
std::string directory_refused(std::string_view base_name, int system_error);

// "COPIED/SIZE bytes copied".
std::string progress_text(std::uint64_t copied, std::uint64_t size);
// The progress text after each block of the copy, in order.
std::vector<std::string> progress_after_each_block(std::uint64_t size);
// The lines of a run that succeeds for an object of `size` bytes, with the
// progress text as it stands at the end, then `notes`, the lines after
// "Done.", in order.
std::vector<std::string> done_lines(std::uint64_t size, const std::vector<std::string>& notes = {});
// "ignored: W1 W2 (the keywords are vx, lib, start, end)": the line after
// "Done." that names them (printable ASCII), in the order given.
std::string ignored_note(const std::vector<std::string>& ignored);
// "ignored: VX (did you mean vx?)": the line after "Done." for a word that
// stands for a keyword that would count in its place.
std::string meant_keyword_note(std::string_view word, std::string_view keyword);
// "lib counts only as the second word: vxpack NAME lib".
std::string library_note(std::string_view base_name);

// What the run says after "Done." of the words after the base name that
// changed nothing: the words of no keyword on one line, each word that
// stands for one on a line of its own, then lib past the second word.
struct IgnoredWords {
  std::vector<std::string> listed = {};
  // A word, and the keyword it stands for.
  std::vector<std::pair<std::string, std::string>> meant = {};
  bool library_past_second_word = false;
  bool empty() const { return listed.empty() && meant.empty() && !library_past_second_word; }
};
// Those lines, for a run on `base_name` (printable ASCII).
std::vector<std::string> ignored_notes(std::string_view base_name, const IgnoredWords& ignored);

// "note: the title "SHOWN" is not text; a ZShell program starts ...", or
// for an empty `shown`, "note: the title is empty; ...": the line after
// "Done." for an object whose title is no text, `shown` as the line shows
// it (bytes that are not printable ASCII, quote marks and backslashes as
// \xNN).
std::string title_note(std::string_view shown);
// That line for `packed`, the bytes a run packs, when its title (the bytes
// before its first zero) is empty or holds a byte outside 0x20 to 0x7E;
// none when it is text. For bytes that start as no other format does.
std::vector<std::string> title_notes_of(std::string_view packed);
// "note: NAME is a PNG image, not an assembled program": the line after
// "Done." for an object whose bytes start as another format's do; `what`
// with its article ("a PNG image", "an ELF executable").
std::string known_format_note(std::string_view object_name, std::string_view what);

// "Runtime error NNN at SSSS:DDDD.\r\n".
std::string runtime_error_report(int code, ReportPlace place);
// The console line after that report, for a run on `base_name` (printable
// ASCII): the file the check at `site` concerns, then the manual page's words
// for `code` there, as in "prog.85g: disk full or file-size limit reached".
std::string report_reason(std::string_view base_name, int code, Site site,
                          ObjectForm form = ObjectForm::raw);
// The same line where the rename had put the new group file in place and
// only the flush of its directory failed: "prog.85g: in place, maybe not
// on the disk: input/output error while writing".
std::string committed_report_reason(std::string_view base_name, int code);
// The codes of the manual page's table, each with words of its own.
std::vector<int> codes_with_words();
// After error 100's report, for an object with no byte at all: "prog.obj:
// the file is empty", or for an Intel HEX text, "prog.obj: its records
// hold no data".
std::string empty_object_reason(std::string_view base_name, ObjectForm form = ObjectForm::raw);

// vxinfo's lines on standard error for a file it cannot take, without the
// line end; `shown` is the file as the line shows it.
// "vxinfo: FILE: cannot open: no such file or directory".
std::string vxinfo_cannot_open(std::string_view shown, int system_error);
// "vxinfo: FILE: cannot write: permission denied", with the system's words
// or the file services' own.
std::string vxinfo_cannot_write(std::string_view shown, int system_error);
std::string vxinfo_cannot_write(std::string_view shown, std::string_view words);
// "vxinfo: FILE exists, not overwritten (--force replaces it)".
std::string vxinfo_not_overwritten(std::string_view shown);
// "vxinfo: DIRECTORY: cannot make the directory: permission denied", for -C.
std::string vxinfo_cannot_make_directory(std::string_view shown, int system_error);
// "vxinfo: FILE: written, but not known to be on the disk: input/output
// error": the object in place, and only the flush of its directory failed.
std::string vxinfo_unflushed(std::string_view shown, int system_error);

// The lines of console text as a console without a terminal writes them,
// each ended by `line_end`. A last line without its end is shown with
// " [no line end]" behind it, so that it never passes for a whole one.
std::vector<std::string> console_lines(std::string_view text, std::string_view line_end = "\n");
// `lines`, each followed by `line_end`.
std::string plain_text(const std::vector<std::string>& lines, std::string_view line_end = "\n");

// The usage screen's 32 lines, as a person reads them.
const std::vector<std::string>& usage_lines();
// Lines `first` to `last` of the usage screen, counted from 1.
std::vector<std::string> usage_lines(int first, int last);
// Lines 1 to 19: what stands above the cursor while the program waits.
std::vector<std::string> usage_before_pause();

}  // namespace vxpack::testing
