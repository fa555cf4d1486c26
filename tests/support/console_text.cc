#include "support/console_text.h"

#include <algorithm>
#include <cstdio>

namespace vxpack::testing {

std::string progress_text(std::uint64_t copied, std::uint64_t size) {
  return std::to_string(copied) + "/" + std::to_string(size) + " bytes copied";
}

std::vector<std::string> progress_after_each_block(std::uint64_t size) {
  std::vector<std::string> texts;
  for (std::uint64_t copied = 0; copied < size;) {
    copied = std::min<std::uint64_t>(size, copied + kBlockSize);
    texts.push_back(progress_text(copied, size));
  }
  return texts;
}

std::vector<std::string> done_lines(std::uint64_t size, const std::vector<std::string>& notes) {
  std::vector<std::string> lines{std::string(kFilesOpened), progress_text(size, size),
                                 std::string(kWritingChecksum), std::string(kDone)};
  lines.insert(lines.end(), notes.begin(), notes.end());
  return lines;
}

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

std::vector<std::string> ignored_notes(std::string_view base_name, const IgnoredWords& ignored) {
  std::vector<std::string> notes;
  if (!ignored.listed.empty()) notes.push_back(ignored_note(ignored.listed));
  for (const auto& [word, keyword] : ignored.meant)
    notes.push_back(meant_keyword_note(word, keyword));
  if (ignored.library_past_second_word) notes.push_back(library_note(base_name));
  return notes;
}

std::string title_note(std::string_view shown) {
  const std::string what =
      shown.empty() ? "the title is empty" : "the title \"" + std::string(shown) + "\" is not text";
  return "note: " + what +
         "; a ZShell program starts with its title and a zero byte (defm \"Title\", 0)";
}

std::vector<std::string> title_notes_of(std::string_view packed) {
  const std::string_view title = packed.substr(0, packed.find('\0'));
  std::string shown;
  bool text = !title.empty();
  for (const char c : title) {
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

std::string committed_report_reason(std::string_view base_name, int code) {
  const std::string file = std::string(base_name) + ".85g: ";
  const std::string reason = report_reason(base_name, code, Site::group_file_commit);
  return file + "in place, maybe not on the disk: " + reason.substr(file.size());
}

std::string runtime_error_report(int code, ReportPlace place) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", code,
                static_cast<unsigned>(place.site), static_cast<unsigned>(place.detail));
  return text;
}

std::string report_reason(std::string_view base_name, int code, Site site, ObjectForm form) {
  const bool group_file = site == Site::header || site == Site::block_write ||
                          site == Site::trailer || site == Site::group_file_commit;
  const std::string file = std::string(base_name) + (group_file ? ".85g" : ".obj");
  if (code == 100 && site != Site::title_scan) return file + " changed size while it was read";
  if (code == 100 && form == ObjectForm::intel_hex) {
    return file + ": no zero byte ends the title within the first 255 bytes of its image";
  }
  struct Row {
    int code;
    std::string_view words;
  };
  static const Row kRows[] = {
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
  for (const Row& row : kRows) {
    if (row.code == code) return file + ": " + std::string(row.words);
  }
  return file + ": (no words for code " + std::to_string(code) + ")";
}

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

std::string plain_text(const std::vector<std::string>& lines, std::string_view line_end) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += line_end;
  }
  return text;
}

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

std::vector<std::string> usage_lines(int first, int last) {
  return {usage_lines().begin() + (first - 1), usage_lines().begin() + last};
}

std::vector<std::string> usage_before_pause() { return usage_lines(1, 19); }

}  // namespace vxpack::testing
