// Where vxpack.exe's console text goes when a console is there but standard
// error is not it: as plain lines to standard error, the console window
// untouched, and no wait for a key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console_text.h"
#include "support/objects.h"
#include "windows/windows_harness.h"

namespace vxpack::windows_testing {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr WORD kStartAttributes = BACKGROUND_GREEN | FOREGROUND_RED | FOREGROUND_INTENSITY;

struct ElsewhereCase {
  const char* label;
  std::string arguments;
  std::string object;  // demo.obj, when not empty
  DWORD exit_code;
  std::vector<std::string> console;  // the lines on standard error
};

TEST(WindowsConsoleChoice, WithStandardErrorElsewhereTheConsoleWindowIsUntouched) {
  ASSERT_TRUE(TestConsole::available())
      << "this test needs a console: run it through with-console (scripts/test-windows)";
  TestConsole console;
  const ElsewhereCase cases[] = {
      // With no key pressed: the usage screen does not wait.
      {"usage screen", "", "", 0, testing::usage_lines()},
      {"conversion", "demo", testing::object_of_size(5000), 0, testing::done_lines(5000)},
      {"object missing",
       "demo",
       "",
       66,
       {std::string(testing::kCannotOpen), testing::object_missing("demo")}},
  };
  for (const ElsewhereCase& c : cases) {
    SCOPED_TRACE(c.label);
    console.reset(80, 25, kStartAttributes, 'X');
    const DWORD input_mode = console.input_mode();
    const DWORD output_mode = console.output_mode();
    TempDir dir;
    if (!c.object.empty()) write_file(dir / "demo.obj", c.object);

    const RunResult result =
        run_vxpack(c.arguments, {.directory = dir.path().string(), .console = ConsoleUse::shared});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(testing::console_lines(result.standard_error, kLineEnd), c.console);
    EXPECT_EQ(result.standard_output, "");
    // Not cleared, not written to, its modes as they were.
    const std::vector<std::string> untouched(25, std::string(80, 'X'));
    EXPECT_EQ(console.rows(), untouched);
    EXPECT_EQ(console.attributes_at(1, 1), kStartAttributes);
    EXPECT_EQ(console.cursor(), std::make_pair(1, 1));
    EXPECT_EQ(console.input_mode(), input_mode);
    EXPECT_EQ(console.output_mode(), output_mode);
  }
}

}  // namespace
}  // namespace vxpack::windows_testing
