// vxpack.exe in a console, seen as the console shows it: the test shares
// its console with the child and reads the screen buffer back, puts key
// events in the input buffer as the keyboard would, and sends the console's
// break signal.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/console_text.h"
#include "support/objects.h"
#include "support/run_contract.h"
#include "windows/windows_harness.h"

namespace vxpack::windows_testing {
namespace {

using testing::usage_lines;

// The rows from `first` to `last` of the window, counted from 1.
std::vector<std::string> rows_between(const TestConsole& console, int first, int last) {
  const std::vector<std::string> rows = console.rows();
  return {rows.begin() + (first - 1), rows.begin() + last};
}

// Blue background, yellow text: not the console's usual colours, so a
// clear in the wrong colours shows.
constexpr WORD kStartAttributes =
    BACKGROUND_BLUE | FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY;

// Sharing the test's console, standard error on it, standard input NUL (a
// redirected one): the keys come from the console's own input.
const RunOptions kInConsole{.console = ConsoleUse::shared, .standard_error = ErrorStream::console};

class WindowsScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestConsole::available())
        << "these tests need a console: run them through with-console (scripts/test-windows)";
    console_.emplace();
    console_->reset(80, 25, kStartAttributes, 'X');
    input_mode_ = console_->input_mode();
    output_mode_ = console_->output_mode();
  }

  TestConsole& console() { return *console_; }

  // Every cell of the window that is not blank in the start colours, as
  // "column,row" (none after a clear and nothing written there).
  std::vector<std::string> marked_cells_below(int first_row) {
    std::vector<std::string> marked;
    const auto rows = console().rows();
    for (int row = first_row; row <= static_cast<int>(rows.size()); ++row) {
      if (!rows[row - 1].empty()) marked.push_back("text on row " + std::to_string(row));
      for (int column = 1; column <= 80; ++column) {
        if (console().attributes_at(column, row) != kStartAttributes) {
          marked.push_back(std::to_string(column) + "," + std::to_string(row));
        }
      }
    }
    return marked;
  }

  bool in_key_wait() { return (console().input_mode() & ENABLE_PROCESSED_INPUT) == 0; }

  void expect_modes_restored() {
    EXPECT_EQ(console().input_mode(), input_mode_);
    EXPECT_EQ(console().output_mode(), output_mode_);
  }

  std::optional<TestConsole> console_;
  DWORD input_mode_ = 0;
  DWORD output_mode_ = 0;
};

TEST_F(WindowsScreen, ConversionClearsTheWindowAndRewritesItsProgressInPlace) {
  for (const std::size_t size : {std::size_t{4}, std::size_t{5000}}) {
    SCOPED_TRACE(size);
    console().reset(80, 25, kStartAttributes, 'X');
    TempDir dir;
    write_file(dir / "demo.obj", testing::object_of_size(size, "Hi"));

    RunOptions options = kInConsole;
    options.directory = dir.path().string();
    const RunResult result = run_vxpack("demo start", options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(rows_between(console(), 1, 4), testing::done_lines(size));
    EXPECT_EQ(console().cursor(), std::make_pair(1, 5));
    // The rest of the window blanked in the colours in force at the start.
    EXPECT_EQ(marked_cells_below(5), std::vector<std::string>{});
    EXPECT_EQ(console().attributes_at(1, 1), kStartAttributes);
    // The console text goes to the console only.
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.standard_output, "");
    expect_modes_restored();
  }
}

// The report goes to standard output; the line that says why goes to the
// console.
TEST_F(WindowsScreen, FailureReportGoesToStandardOutputNotTheScreen) {
  TempDir dir;
  write_file(dir / "demo.obj", "no zero byte");
  RunOptions options = kInConsole;
  options.directory = dir.path().string();
  const RunResult result = run_vxpack("demo", options);
  EXPECT_EQ(result.exit_code, 100u);
  EXPECT_EQ(result.standard_output,
            testing::runtime_error_report(100, {testing::Site::title_scan}));
  EXPECT_EQ(console().row(1), testing::kFilesOpened);
  EXPECT_EQ(console().row(2), testing::report_reason("demo", 100, testing::Site::title_scan));
  EXPECT_EQ(console().row(3), "");
  EXPECT_EQ(console().cursor(), std::make_pair(1, 3));
  expect_modes_restored();
}

// An open failure's reason stands under its message in the console.
TEST_F(WindowsScreen, OpenFailureSaysWhyUnderItsMessage) {
  TempDir dir;
  RunOptions options = kInConsole;
  options.directory = dir.path().string();
  const RunResult result = run_vxpack("out\\hello", options);
  EXPECT_EQ(result.exit_code, 66u);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(console().row(1), testing::kCannotOpen);
  EXPECT_EQ(console().row(2), testing::object_missing("out\\hello"));
  EXPECT_EQ(console().cursor(), std::make_pair(1, 3));
  expect_modes_restored();
}

// The usage screen stops after its 19th line until one key press; then its
// 13 more lines scroll the 25-row window up by 8 rows.
TEST_F(WindowsScreen, UsageScreenWaitsForOneKeyPressOfAnyKind) {
  using Keys = std::vector<TestConsole::KeyEvent>;
  const auto then = [](Keys first, const Keys& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  };
  const Keys b = TestConsole::press('B', 'b');
  struct PressCase {
    std::string label;
    // Key events put in before the wait is over.
    Keys keys;
    // The events the wait must leave, as virtual key and down or up.
    std::vector<std::pair<WORD, bool>> left;
  };
  const PressCase cases[] = {
      {"a letter",
       then(TestConsole::press('A', 'a'), b),
       {{'A', false}, {'B', true}, {'B', false}}},
      {"Shift alone is no press",
       then(TestConsole::press(VK_SHIFT, 0, SHIFT_PRESSED), b),
       {{'B', false}}},
      {"a function key is one press",
       then(TestConsole::press(VK_F1, 0), b),
       {{VK_F1, false}, {'B', true}, {'B', false}}},
      {"a cursor key is one press",
       then(TestConsole::press(VK_UP, 0, ENHANCED_KEY), b),
       {{VK_UP, false}, {'B', true}, {'B', false}}},
      {"Ctrl-C is an ordinary key",
       {{true, VK_CONTROL, 0, LEFT_CTRL_PRESSED},
        {true, 'C', '\x03', LEFT_CTRL_PRESSED},
        {false, 'C', '\x03', LEFT_CTRL_PRESSED},
        {false, VK_CONTROL, 0, 0}},
       {{'C', false}, {VK_CONTROL, false}}},
  };
  for (const PressCase& c : cases) {
    SCOPED_TRACE(c.label);
    console().reset(80, 25, kStartAttributes, 'X');
    Child child(vxpack_command(""), kInConsole);
    ASSERT_TRUE(wait_until([&] { return in_key_wait() || !child.running(); }));
    ASSERT_TRUE(child.running());
    EXPECT_EQ(rows_between(console(), 1, 19), testing::usage_before_pause());
    EXPECT_EQ(console().row(20), "");
    EXPECT_EQ(console().cursor(), std::make_pair(1, 20));
    EXPECT_EQ(console().input_mode() & (ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT), 0u);

    console().put_keys(c.keys);
    const RunResult result = child.finish();
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0u);
    // The 13 lines after the pause have scrolled the first 8 away.
    EXPECT_EQ(rows_between(console(), 1, 24), testing::usage_lines(9, 32));
    EXPECT_EQ(console().row(25), "");
    EXPECT_EQ(console().cursor(), std::make_pair(1, 25));

    std::vector<std::pair<WORD, bool>> left;
    for (const INPUT_RECORD& event : console().pending_input()) {
      if (event.EventType == KEY_EVENT) {
        left.emplace_back(event.Event.KeyEvent.wVirtualKeyCode, event.Event.KeyEvent.bKeyDown != 0);
      }
    }
    EXPECT_EQ(left, c.left);
    expect_modes_restored();
  }
}

// Ctrl-C at the key wait is a key press, as on a terminal: even sent as the
// console's signal (which Wine's console does for a typed Ctrl-C), it ends
// the pause like any key, and the rest of the screen follows.
TEST_F(WindowsScreen, CtrlCAtTheKeyWaitIsAKeyPress) {
  Child child(vxpack_command(""), kInConsole);
  ASSERT_TRUE(wait_until([&] { return in_key_wait() || !child.running(); }));
  ASSERT_TRUE(child.running());
  ASSERT_TRUE(child.send_break());
  const RunResult result = child.finish();
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(rows_between(console(), 1, 24), testing::usage_lines(9, 32));
  EXPECT_EQ(console().cursor(), std::make_pair(1, 25));
  expect_modes_restored();
}

// Text that reaches the last column moves the cursor to the next row at
// once: a line exactly as wide as the window is followed by an empty row.
TEST_F(WindowsScreen, WritingIntoTheLastColumnWrapsAtOnce) {
  const std::string& first = usage_lines()[0];
  const std::string& fourth = usage_lines()[3];
  const std::string& sixth = usage_lines()[5];
  // As wide as line 4, "VXPACK filename [vx|lib] [start] [end]".
  const int width = static_cast<int>(fourth.size());
  console().reset(width, 60, kStartAttributes, 'X');
  Child child(vxpack_command(""), kInConsole);
  ASSERT_TRUE(wait_until([&] { return in_key_wait() || !child.running(); }));
  const auto trimmed = [](std::string text) { return text.erase(text.find_last_not_of(' ') + 1); };
  EXPECT_EQ(console().row(1), trimmed(first.substr(0, width)));
  EXPECT_EQ(console().row(2), first.substr(width));
  EXPECT_EQ(console().row(5), "");
  EXPECT_EQ(console().row(6), fourth);
  EXPECT_EQ(console().row(7), "");
  EXPECT_EQ(console().row(8), "");
  EXPECT_EQ(console().row(9), trimmed(sixth.substr(0, width)));
  console().put_keys(TestConsole::press(VK_RETURN, '\r'));
  EXPECT_EQ(child.finish().exit_code, 0u);
}

}  // namespace
}  // namespace vxpack::windows_testing
