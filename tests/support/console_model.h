// The console's rules, written down for the tests: a window of `columns` x
// `rows` cells, columns and rows from 1. Writing into the last column moves
// the cursor to column 1 of the next row; moving below the last row
// scrolls the window up one row; a line end is a carriage return and a line
// feed; a go-to outside the window is ignored. The tests take the screens
// they expect from this, never from the program's output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vxpack::testing {

class ConsoleModel {
 public:
  ConsoleModel(int columns, int rows);

  void clear();
  void go_to(int column, int row);
  void write(std::string_view text);
  void line_end();
  // Each line written and ended, in turn.
  void write_lines(const std::vector<std::string>& lines);

  // The rows, trailing blanks trimmed, and the rows below the last that
  // holds text left out.
  std::vector<std::string> rows() const;
  int cursor_column() const { return column_; }
  int cursor_row() const { return row_; }

 private:
  void move_down();

  int columns_;
  int height_;
  std::vector<std::string> cells_;
  int column_ = 1;
  int row_ = 1;
};

// The screen of a run that succeeds on an object of `size` bytes: the
// screen cleared, "Files opened", the progress text written at column 1,
// row 2 after each block, "Writing checksum. . .", "Done." and `notes`.
ConsoleModel conversion_screen(int columns, int rows, std::uint64_t size,
                               const std::vector<std::string>& notes = {});
// The usage screen, cleared first: its 19 lines before the pause, or all 32.
ConsoleModel usage_screen(int columns, int rows, bool past_the_pause);

}  // namespace vxpack::testing
