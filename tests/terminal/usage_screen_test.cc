// The usage screen as it appears in a real terminal: the first part on a
// cleared screen, the key wait, and the rest after one key press; and the
// help and version texts, which are no screen at all.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/console_model.h"
#include "support/console_text.h"
#include "terminal/harness.h"

namespace vxpack::testing {
namespace {

// Runs vxpack without arguments after the terminal has shown `before`.
TerminalOptions usage_after(const std::string& before) {
  return {.program = "/bin/sh",
          .arguments = {"-c", "printf '%s' \"$1\"; exec \"$0\"", vxpack_binary(), before}};
}

// A full screen of leftovers, the cursor left in the middle of it.
std::string screen_full_of_junk() {
  std::string junk;
  for (int row = 0; row < 30; ++row) {
    junk += std::string(79, static_cast<char>('a' + row % 26)) + "\r\n";
  }
  return junk + "\x1b[12;40HJUNK";
}

TEST(UsageScreen, PausesAfterLineNineteenOnAClearedScreen) {
  TerminalSession session(usage_after(screen_full_of_junk()));
  ASSERT_TRUE(session.wait_for_key_wait());
  EXPECT_TRUE(session.shows(usage_before_pause()));
  EXPECT_EQ(session.cursor(), (CursorPosition{1, 20}));
  EXPECT_TRUE(session.running());

  session.type("k");
  const Ending ending = session.wait_for_exit();
  EXPECT_EQ(ending.exit_status, 0) << ending;
  EXPECT_TRUE(session.shows(usage_screen(80, 25, true).rows()));
}

struct KeyCase {
  const char* name;
  std::string typed;        // all of it arrives at once, at the pause
  std::string left_unread;  // what the pause must not take
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }
class UsageKeys : public ::testing::TestWithParam<KeyCase> {};

// One press ends the pause whatever the key: a function or cursor key's
// whole sequence is taken as one, and nothing typed shows on the screen.
TEST_P(UsageKeys, OnePressShowsTheRest) {
  const KeyCase& key = GetParam();
  TerminalSession session({});
  ASSERT_TRUE(session.wait_for_key_wait());
  ASSERT_TRUE(session.shows(usage_before_pause()));

  session.type(key.typed);
  const Ending ending = session.wait_for_exit();
  EXPECT_EQ(ending.exit_status, 0) << ending;
  EXPECT_TRUE(session.shows(usage_screen(80, 25, true).rows()));
  EXPECT_EQ(session.cursor(), (CursorPosition{1, 25}));
  EXPECT_EQ(session.mode(), session.mode_before());
  EXPECT_EQ(session.unread_input(), key.left_unread);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, UsageKeys,
    ::testing::Values(KeyCase{"letter", "x", ""}, KeyCase{"enter", "\r", ""},
                      KeyCase{"escape_alone", "\x1b", ""}, KeyCase{"cursor_up", "\x1b[A", ""},
                      KeyCase{"f1_ss3", "\x1bOP", ""}, KeyCase{"f5_csi_tilde", "\x1b[15~", ""},
                      // F1 to F5 on the Linux console: a second "[" first.
                      KeyCase{"f1_linux_console", "\x1b[[A", ""},
                      KeyCase{"ctrl_c_is_a_key", "\x03", ""},
                      KeyCase{"letter_then_more", "xyz", "yz"},
                      KeyCase{"cursor_key_then_letter", "\x1b[Bq", "q"},
                      KeyCase{"function_key_then_function_key", "\x1b[15~\x1bOP", "\x1bOP"},
                      // A character beyond ASCII is one press, however many
                      // bytes it takes in UTF-8.
                      KeyCase{"two_byte_character", "\xc3\xa9", ""},
                      KeyCase{"three_byte_character", "\xe2\x82\xac", ""},
                      KeyCase{"four_byte_character", "\xf0\x9f\x98\x80", ""},
                      KeyCase{"three_byte_character_then_letter", "\xe2\x82\xacq", "q"},
                      KeyCase{"character_then_character", "\xc3\xa9\xe2\x82\xac", "\xe2\x82\xac"},
                      KeyCase{"alt_and_a_character", "\x1b\xc3\xa9", ""},
                      // From a terminal that sends Latin-1: one byte, no more.
                      KeyCase{"latin1_character", "\xe9", ""},
                      // A byte that breaks off a sequence ends it, taken with it.
                      KeyCase{"broken_sequence_then_letter", "\xe9qr", "r"}),
    [](const auto& info) { return std::string(info.param.name); });

class UsageWindowSizes : public ::testing::TestWithParam<std::pair<int, int>> {};

// The screen stands row for row as the console's rules put it, at the pause
// and at the end: a line exactly as wide as the window moves the cursor on
// to the next row as its last character is written (so its line end leaves
// an empty row), and the window scrolls at its last row.
TEST_P(UsageWindowSizes, LayoutFollowsTheWindow) {
  const auto [columns, rows] = GetParam();
  TerminalSession session({.columns = columns, .rows = rows});
  ASSERT_TRUE(session.wait_for_key_wait());
  const ConsoleModel paused = usage_screen(columns, rows, false);
  EXPECT_TRUE(session.shows(paused.rows()));
  EXPECT_EQ(session.cursor(), (CursorPosition{paused.cursor_column(), paused.cursor_row()}));

  session.type(" ");
  EXPECT_EQ(session.wait_for_exit().exit_status, 0);
  const ConsoleModel ended = usage_screen(columns, rows, true);
  EXPECT_TRUE(session.shows(ended.rows()));
  EXPECT_EQ(session.cursor(), (CursorPosition{ended.cursor_column(), ended.cursor_row()}));
}

// Besides the usual sizes, windows as wide as a line: 77 (line 11), 69
// (lines 6 and 8), 38 (line 4), 25 (lines 12 and 22), 20 (line 28), some
// so low that the first part scrolls before the pause.
INSTANTIATE_TEST_SUITE_P(Windows, UsageWindowSizes,
                         ::testing::Values(std::pair{80, 25}, std::pair{80, 40}, std::pair{132, 30},
                                           std::pair{80, 33}, std::pair{77, 25}, std::pair{69, 25},
                                           std::pair{38, 12}, std::pair{25, 10}, std::pair{20, 5}),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" +
                                  std::to_string(info.param.second);
                         });

struct PlainTermCase {
  const char* name;
  std::optional<std::string> term;
};

void PrintTo(const PlainTermCase& c, std::ostream* out) { *out << c.name; }
class UsagePlainLines : public ::testing::TestWithParam<PlainTermCase> {};

// A terminal that cannot move its cursor gets plain lines: nothing is
// cleared or addressed, yet the key wait still waits for a key.
TEST_P(UsagePlainLines, LinesFollowWhatWasThereAndTheKeyWaitWaits) {
  const std::string before = "left by an earlier command\r\n";
  TerminalOptions options = usage_after(before);
  options.term = GetParam().term;
  TerminalSession session(options);
  ASSERT_TRUE(session.wait_for_key_wait());
  std::vector<std::string> expected{"left by an earlier command"};
  for (const auto& line : usage_before_pause()) expected.push_back(line);
  EXPECT_TRUE(session.shows(expected));
  EXPECT_EQ(session.cursor(), (CursorPosition{1, 21}));
  EXPECT_TRUE(session.running());

  session.type("\x1b[C");
  const Ending ending = session.wait_for_exit();
  EXPECT_EQ(ending.exit_status, 0) << ending;
  // The 33 lines have scrolled the first nine (the earlier one and 1-8) away.
  EXPECT_TRUE(session.shows(usage_lines(9, 32)));
  EXPECT_EQ(session.cursor(), (CursorPosition{1, 25}));
  EXPECT_EQ(session.transcript().find('\x1b'), std::string::npos)
      << "an escape sequence in plain-line output";
  EXPECT_EQ(session.mode(), session.mode_before());
  EXPECT_EQ(session.unread_input(), "");
}

INSTANTIATE_TEST_SUITE_P(Terms, UsagePlainLines,
                         ::testing::Values(PlainTermCase{"dumb", "dumb"},
                                           PlainTermCase{"empty", ""},
                                           PlainTermCase{"unset", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// --help and --version on a terminal are text on standard output, as any
// command's: what stood on the screen stays, the text follows it, nothing
// is addressed or cleared, no key is waited for and the mode is untouched.
TEST(HelpAndVersionOnATerminal, FollowWhatWasThereWithoutAWordToTheTerminal) {
  for (const std::string request : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(request);
    const std::string text = run_vxpack({request}).standard_output;
    ASSERT_FALSE(text.empty());
    TerminalSession session({.program = "/bin/sh",
                             .arguments = {"-c", "printf 'before\\r\\n'; exec \"$0\" \"$1\"",
                                           vxpack_binary(), request}});
    const Ending ending = session.wait_for_exit();
    EXPECT_EQ(ending.exit_status, 0) << ending;
    std::vector<std::string> expected{"before"};
    for (const std::string& line : console_lines(text)) expected.push_back(line);
    EXPECT_TRUE(session.shows(expected));
    EXPECT_EQ(session.transcript().find('\x1b'), std::string::npos)
        << "an escape sequence in a text for standard output";
    EXPECT_EQ(session.mode(), session.mode_before());
  }
}

// With standard output a pipe, the terminal gets not a byte.
TEST(HelpAndVersionOnATerminal, WriteNothingToTheTerminalWhenStandardOutputIsAPipe) {
  for (const std::string request : {"--help", "--version"}) {
    SCOPED_TRACE(request);
    TerminalSession session(
        {.arguments = {request}, .standard_output = TerminalOptions::Output::pipe});
    const Ending ending = session.wait_for_exit();
    EXPECT_EQ(ending.exit_status, 0) << ending;
    EXPECT_EQ(session.transcript(), "");
    EXPECT_EQ(session.standard_output(), run_vxpack({request}).standard_output);
    EXPECT_EQ(session.mode(), session.mode_before());
  }
}

}  // namespace
}  // namespace vxpack::testing
