// The conversion run's screen in a real terminal: the messages on their
// rows, the progress text rewritten in place, and where a failure's report
// stands.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "terminal/harness.h"

namespace vxpack::testing {
namespace {

// An object file: the title, its zero byte, then filler (zeros included) up
// to `size` bytes.
std::string object_with_title(const std::string& title, std::size_t size) {
  std::string object = title;
  object += '\0';
  for (std::size_t i = object.size(); i < size; ++i) object += static_cast<char>((i * 37 + 11) % 256);
  object.resize(size);
  return object;
}

std::string progress_text(std::size_t copied, std::size_t size) {
  return std::to_string(copied) + "/" + std::to_string(size) + " bytes copied";
}

// The progress text after each block of up to 2048 bytes.
std::vector<std::string> progress_after_each_block(std::size_t size) {
  std::vector<std::string> texts;
  for (std::size_t copied = 0; copied < size;) {
    copied = std::min(size, copied + 2048);
    texts.push_back(progress_text(copied, size));
  }
  return texts;
}

// Whether `wanted` appear in `seen` in this order, others in between.
bool appear_in_order(const std::vector<std::string>& seen, const std::vector<std::string>& wanted) {
  auto next = seen.begin();
  for (const auto& text : wanted) {
    next = std::find(next, seen.end(), text);
    if (next == seen.end()) return false;
    ++next;
  }
  return true;
}

void expect_terminal_restored(TerminalSession& session) {
  EXPECT_EQ(session.mode(), session.mode_before());
  EXPECT_EQ(session.unread_input(), "");
}

struct RunCase {
  const char* name;
  std::vector<std::string> arguments;  // the first is the base name
  std::string title;
  std::size_t object_size;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }
class ConversionScreen : public ::testing::TestWithParam<RunCase> {};

TEST_P(ConversionScreen, MessagesStandOnTheirRows) {
  const RunCase& run = GetParam();
  const std::string& name = run.arguments.front();
  TempDir directory;
  write_file(directory / (name + ".obj"), object_with_title(run.title, run.object_size));

  TerminalSession session({.arguments = run.arguments, .directory = directory.path()});
  const Ending ending = session.wait_for_exit();
  EXPECT_EQ(ending.exit_status, 0) << ending;
  const std::vector<std::string> progress = progress_after_each_block(run.object_size);
  EXPECT_TRUE(session.shows({"Files opened", progress.back(), "Writing checksum. . .", "Done."}));
  EXPECT_EQ(session.cursor(), (CursorPosition{1, 5}));
  // Each block's count was shown from column 1 of row 2, over the last one.
  EXPECT_TRUE(appear_in_order(session.row_history(2), progress))
      << ::testing::PrintToString(session.row_history(2));
  // 71 bytes of fields, checks and sums around the name and the object.
  EXPECT_EQ(read_file(directory / (name + ".85g")).size(), 71 + name.size() + run.object_size);
  expect_terminal_restored(session);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ConversionScreen,
    ::testing::Values(RunCase{"typical_run", {"contrast", "start", "end"}, "CONTRAST", 300},
                      RunCase{"three_blocks", {"big"}, "BIG PROGRAM", 5000},
                      RunCase{"exactly_one_block", {"block"}, "ONE BLOCK", 2048},
                      RunCase{"one_block_and_a_byte", {"over"}, "OVER", 2049},
                      RunCase{"single_zero_byte", {"zero"}, "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Keywords choose the flag byte only: the terminal gets the same bytes.
TEST(ConversionScreenKeywords, KeywordsDoNotChangeWhatIsShown) {
  TempDir directory;
  write_file(directory / "contrast.obj", object_with_title("CONTRAST", 300));
  const std::vector<std::vector<std::string>> keyword_sets = {
      {}, {"start", "end"}, {"vx"}, {"lib"}, {"end", "vx"}, {"unknown"}};
  std::string first_transcript;
  for (const auto& keywords : keyword_sets) {
    std::vector<std::string> arguments{"contrast"};
    arguments.insert(arguments.end(), keywords.begin(), keywords.end());
    TerminalSession session({.arguments = arguments, .directory = directory.path()});
    const std::string described = ::testing::PrintToString(arguments);
    EXPECT_EQ(session.wait_for_exit().exit_status, 0) << described;
    EXPECT_TRUE(session.shows({"Files opened", "300/300 bytes copied", "Writing checksum. . .", "Done."}))
        << described;
    if (first_transcript.empty()) first_transcript = session.transcript();
    EXPECT_EQ(session.transcript(), first_transcript) << described;
  }
}

struct FailureCase {
  const char* name;
  std::string base_name;
  std::function<void(const TempDir&)> prepare;
  std::vector<std::string> rows;
  int exit_status;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
class FailureScreen : public ::testing::TestWithParam<FailureCase> {};

// With standard output on the terminal too, a report or refusal stands at
// column 1 of its row, and the cursor waits on the row below it.
TEST_P(FailureScreen, ReportStandsWhereItShould) {
  const FailureCase& failure = GetParam();
  TempDir directory;
  failure.prepare(directory);

  TerminalSession session({.arguments = {failure.base_name}, .directory = directory.path()});
  const Ending ending = session.wait_for_exit();
  EXPECT_EQ(ending.exit_status, failure.exit_status) << ending;
  EXPECT_TRUE(session.shows(failure.rows));
  EXPECT_EQ(session.cursor(), (CursorPosition{1, static_cast<int>(failure.rows.size()) + 1}));
  expect_terminal_restored(session);
}

void write_object(const TempDir& directory, const std::string& name, const std::string& bytes) {
  write_file(directory / (name + ".obj"), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureScreen,
    ::testing::Values(
        FailureCase{"no_zero_byte", "nozero",
                    [](const TempDir& d) { write_object(d, "nozero", std::string(40, 'T')); },
                    {"Files opened", "Runtime error 100 at 0001:0000."}, 100},
        FailureCase{"empty_object", "empty", [](const TempDir& d) { write_object(d, "empty", ""); },
                    {"Files opened", "Runtime error 100 at 0001:0000."}, 100},
        FailureCase{"missing_object", "missing", [](const TempDir&) {}, {"Error opening file"}, 66},
        FailureCase{"group_file_is_a_directory", "taken",
                    [](const TempDir& d) {
                      write_object(d, "taken", object_with_title("TAKEN", 20));
                      std::filesystem::create_directory(d / "taken.85g");
                    },
                    {"Error creating file"}, 73},
        FailureCase{"title_too_long", "long",
                    [](const TempDir& d) { write_object(d, "long", object_with_title(std::string(256, 'L'), 300)); },
                    {"Files opened", "Error: title longer than 255 bytes"}, 65},
        FailureCase{"name_too_long", std::string(188, 'n'), [](const TempDir&) {},
                    {"Error: name longer than 187 bytes"}, 65},
        FailureCase{"object_too_large", "huge",
                    [](const TempDir& d) { write_object(d, "huge", object_with_title("HUGE", 65535)); },
                    {"Error: object file too large"}, 65}),
    [](const auto& info) { return std::string(info.param.name); });

struct PipedCase {
  const char* name;
  std::string object;
  std::vector<std::string> rows;
  std::string standard_output;
  int exit_status;
};

void PrintTo(const PipedCase& c, std::ostream* out) { *out << c.name; }
class PipedStandardOutput : public ::testing::TestWithParam<PipedCase> {};

// With standard output a pipe, the report goes there and not to the screen.
TEST_P(PipedStandardOutput, ReportGoesToThePipe) {
  const PipedCase& piped = GetParam();
  TempDir directory;
  write_file(directory / "prog.obj", piped.object);

  TerminalSession session({.arguments = {"prog"},
                           .directory = directory.path(),
                           .standard_output = TerminalOptions::Output::pipe});
  const Ending ending = session.wait_for_exit();
  EXPECT_EQ(ending.exit_status, piped.exit_status) << ending;
  EXPECT_TRUE(session.shows(piped.rows));
  EXPECT_EQ(session.standard_output(), piped.standard_output);
  expect_terminal_restored(session);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PipedStandardOutput,
    ::testing::Values(PipedCase{"failure", std::string(10, 'x'), {"Files opened"},
                                "Runtime error 100 at 0001:0000.\r\n", 100},
                      PipedCase{"success", object_with_title("PROG", 30),
                                {"Files opened", "30/30 bytes copied", "Writing checksum. . .", "Done."}, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vxpack::testing
