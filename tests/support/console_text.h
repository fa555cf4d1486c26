// What the console shows: the program's own texts, the lines of a run and
// of the usage screen, and the run-time error report on standard output.
#pragma once

#include <cstdint>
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
// What the line after a refused create says of a link at the target's name
// that cannot be replaced, after the name and ": " (vxpack's and vxinfo's).
inline constexpr std::string_view kLinkOfAnotherUser =
    "is another user's link in a sticky directory: not followed";
inline constexpr std::string_view kLinkInClosedDirectory =
    "is a link in a directory that takes no new file: not followed";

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
