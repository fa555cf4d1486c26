// The window in a real terminal: the whole screen whatever an earlier
// program left set, and the rows of a run as the console's rules put them
// in windows as narrow as its lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/console_model.h"
#include "support/console_text.h"
#include "support/objects.h"
#include "terminal/harness.h"

namespace vxpack::testing {
namespace {

// Runs vxpack with `arguments` in `directory` after the terminal has been
// sent `before`.
TerminalOptions vxpack_after(const std::string& before, const std::vector<std::string>& arguments,
                             const std::filesystem::path& directory = ".") {
  TerminalOptions options{.program = "/bin/sh", .directory = directory};
  options.arguments = {"-c", "printf '%s' \"$1\"; shift; exec \"$0\" \"$@\"", vxpack_binary(),
                       before};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  return options;
}

struct LeftoverCase {
  const char* name;
  std::string before;  // what an earlier program left set
  int columns;
  // Whether the terminal reports its size: without it, vxpack takes it for
  // 80 columns and leaves the wrapping of longer rows to the terminal.
  bool reports_size = true;
};

void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.name; }
class LeftoverModes : public ::testing::TestWithParam<LeftoverCase> {};

// The usage screen stands as in a clean terminal: rows 1 to 19 at the
// pause, the cursor at column 1 of row 20, and the rest scrolled in the
// whole window.
TEST_P(LeftoverModes, UsageScreenUsesTheWholeScreen) {
  const LeftoverCase& leftover = GetParam();
  TerminalOptions options = vxpack_after(leftover.before, {});
  options.columns = leftover.columns;
  options.reports_size = leftover.reports_size;
  TerminalSession session(options);
  ASSERT_TRUE(session.wait_for_key_wait());
  const ConsoleModel paused = usage_screen(leftover.columns, 25, false);
  EXPECT_TRUE(session.shows(paused.rows()));
  EXPECT_EQ(session.cursor(), (CursorPosition{paused.cursor_column(), paused.cursor_row()}));

  session.type("x");
  EXPECT_EQ(session.wait_for_exit().exit_status, 0);
  const ConsoleModel ended = usage_screen(leftover.columns, 25, true);
  EXPECT_TRUE(session.shows(ended.rows()));
  EXPECT_EQ(session.cursor(), (CursorPosition{ended.cursor_column(), ended.cursor_row()}));
}

// The progress text is written over in place, whatever mode was left.
TEST_P(LeftoverModes, ConversionUsesTheWholeScreen) {
  const LeftoverCase& leftover = GetParam();
  TempDir directory;
  write_file(directory / "big.obj", object_of_size(5000, "BIG"));
  TerminalOptions options = vxpack_after(leftover.before, {"big"}, directory.path());
  options.columns = leftover.columns;
  options.reports_size = leftover.reports_size;
  TerminalSession session(options);
  EXPECT_EQ(session.wait_for_exit().exit_status, 0);
  const ConsoleModel done = conversion_screen(leftover.columns, 25, 5000);
  EXPECT_TRUE(session.shows(done.rows()));
  EXPECT_EQ(session.cursor(), (CursorPosition{done.cursor_column(), done.cursor_row()}));
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, LeftoverModes,
    ::testing::Values(LeftoverCase{"scroll_region", "\x1b[5;15r", 80},
                      // In a window narrower than the lines, which must wrap.
                      LeftoverCase{"autowrap_off", "\x1b[?7l", 40},
                      // Narrower than vxpack takes it to be: the terminal must wrap.
                      LeftoverCase{"autowrap_off_in_a_window_that_reports_no_size", "\x1b[?7l", 33,
                                   false},
                      LeftoverCase{"origin_mode_in_a_scroll_region", "\x1b[5;15r\x1b[?6h", 80},
                      LeftoverCase{"left_and_right_margins", "\x1b[?69h\x1b[10;50s", 80},
                      LeftoverCase{"insert_mode", "\x1b[4h", 80}),
    [](const auto& info) { return std::string(info.param.name); });

struct NarrowCase {
  const char* name;
  int columns;
  int rows;
  std::size_t object_size;
};

void PrintTo(const NarrowCase& c, std::ostream* out) { *out << c.name; }
class NarrowWindows : public ::testing::TestWithParam<NarrowCase> {};

// A run's rows in windows as wide as one of its lines, and so low that the
// last lines scroll the window.
TEST_P(NarrowWindows, RunStandsAsTheConsoleRulesPutIt) {
  const NarrowCase& narrow = GetParam();
  TempDir directory;
  const std::string object = object_of_size(narrow.object_size, "PROG");
  write_file(directory / "prog.obj", object);
  TerminalSession session({.arguments = {"prog"},
                           .directory = directory.path(),
                           .columns = narrow.columns,
                           .rows = narrow.rows});
  EXPECT_EQ(session.wait_for_exit().exit_status, 0);
  const ConsoleModel done =
      conversion_screen(narrow.columns, narrow.rows, narrow.object_size, title_notes_of(object));
  EXPECT_TRUE(session.shows(done.rows()));
  EXPECT_EQ(session.cursor(), (CursorPosition{done.cursor_column(), done.cursor_row()}));
  EXPECT_EQ(session.mode(), session.mode_before());
  // Each block's count, from column 1 of row 2 as far as the row goes, in
  // turn: where the window scrolls the screen at the end shows none.
  const std::vector<std::string>& shown = session.row_history(2);
  auto next = shown.begin();
  for (const std::string& progress : progress_after_each_block(narrow.object_size)) {
    next = std::find(next, shown.end(), progress.substr(0, narrow.columns));
    ASSERT_NE(next, shown.end()) << progress << " never stood on row 2; it showed "
                                 << ::testing::PrintToString(shown);
    ++next;
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, NarrowWindows,
                         ::testing::Values(
                             // "300/300 bytes copied" is 20 characters: row 2, then an empty row.
                             NarrowCase{"progress_as_wide_as_the_window", 20, 5, 300},
                             NarrowCase{"files_opened_as_wide_as_the_window", 12, 5, 300},
                             NarrowCase{"writing_checksum_as_wide_as_the_window", 21, 4, 300},
                             NarrowCase{"done_as_wide_as_the_window", 5, 6, 2},
                             // An empty title's note wraps onto three rows and
                             // scrolls the window.
                             NarrowCase{"note_wider_than_the_window", 40, 6, 1},
                             // Each block's "N/5000 bytes copied" spills onto row 3.
                             NarrowCase{"progress_wider_than_the_window", 20, 6, 5000},
                             NarrowCase{"progress_of_three_blocks_as_wide_as_the_window", 22, 5,
                                        5000},
                             // The progress row is the window's last.
                             NarrowCase{"progress_on_the_last_row", 80, 2, 5000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vxpack::testing
