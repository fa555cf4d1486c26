/*
 * Plays console output into a grid of characters, so that a test can compare whole screens.
 * Writing and line ends share one private step down, which also scrolls. The two screen builders
 * start from the blank grid the constructor leaves and replay the lines of console_text.h.
 */
#include "support/console_model.h"

#include <cstdint>

#include "support/console_text.h"

namespace vxpack::testing {

ConsoleModel::ConsoleModel(int columns, int rows)
    : columns_(columns), height_(rows), cells_(static_cast<std::size_t>(rows)) {
  clear();
}

void ConsoleModel::clear() {
  for (std::string& row : cells_) row.assign(static_cast<std::size_t>(columns_), ' ');
  column_ = 1;
  row_ = 1;
}

void ConsoleModel::go_to(int column, int row) {
  if (column < 1 || column > columns_ || row < 1 || row > height_) return;
  column_ = column;
  row_ = row;
}

// On the last row the cursor stays put and the top row is lost; the column is left to the caller.
void ConsoleModel::move_down() {
  if (row_ < height_) {
    ++row_;
    return;
  }
  cells_.erase(cells_.begin());
  cells_.emplace_back(static_cast<std::size_t>(columns_), ' ');
}

void ConsoleModel::write(std::string_view text) {
  for (const char character : text) {
    cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = character;
    // The wrap comes at once, so a text of exactly `columns_` characters and a line end leave a
    // blank row below it.
    if (++column_ > columns_) {
      column_ = 1;
      move_down();
    }
  }
}

void ConsoleModel::line_end() {
  column_ = 1;
  move_down();
}

void ConsoleModel::write_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    write(line);
    line_end();
  }
}

std::vector<std::string> ConsoleModel::rows() const {
  std::vector<std::string> shown;
  for (std::string row : cells_) {
    // For a blank row the search gives npos, and npos + 1 is 0, so the whole row is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    shown.push_back(std::move(row));
  }
  while (!shown.empty() && shown.back().empty()) shown.pop_back();
  return shown;
}

ConsoleModel conversion_screen(int columns, int rows, std::uint64_t size,
                               const std::vector<std::string>& notes) {
  ConsoleModel screen(columns, rows);
  screen.write_lines({std::string(kFilesOpened)});
  for (const std::string& progress : progress_after_each_block(size)) {
    // Each text covers the one before without leftovers, since the count copied never loses
    // digits.
    screen.go_to(1, 2);
    screen.write(progress);
  }
  screen.line_end();
  screen.write_lines({std::string(kWritingChecksum), std::string(kDone)});
  screen.write_lines(notes);
  return screen;
}

ConsoleModel usage_screen(int columns, int rows, bool past_the_pause) {
  ConsoleModel screen(columns, rows);
  screen.write_lines(past_the_pause ? usage_lines() : usage_before_pause());
  return screen;
}

}  // namespace vxpack::testing
