// runtime/console: the console and terminal, buffered output, the failure stop.
//
// The console: a text window with cursor addressing and a key wait.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vxpack::runtime {

// Columns and rows count from 1. Writes never fail and show at once. A break
// request is acted on after the next write (its text shown) or at the next
// key wait: waiting keys are dropped, "^C" and a line end are written and the
// program ends with status 255.
class Console {
 public:
  virtual ~Console() = default;

  // Blanks the window; the cursor goes to column 1, row 1.
  virtual void clear() = 0;
  // Moves the cursor; a position outside the window is ignored.
  virtual void go_to(int column, int row) = 0;

  void write_text(std::string_view text);
  // Carriage return, then line feed.
  void line_end();
  // Waits for one key press, without echo; a function or cursor key counts
  // as one press.
  void read_key();

  // Acts on a break request that has come, without writing first.
  void act_on_break_request();

  // Ends a line left unfinished (the cursor not in column 1), before
  // another stream is written to.
  virtual void end_open_line() = 0;

 protected:
  virtual void put(std::string_view text) = 0;
  virtual void put_line_end() = 0;
  // Returns after one key press, or early once a break is requested.
  virtual void wait_for_key() = 0;
  virtual void drop_pending_keys() = 0;
  // Whether a break acted on may be shown: not on a terminal whose screen
  // belongs to the program in front, where the run ends without a word.
  virtual bool may_show_break_request() { return true; }
};

// Plain lines, for a console that cannot move its cursor. A line shows when
// it ends. Going to another place means the text not yet ended would be
// written over on a screen, so it is dropped: the progress text, rewritten
// in place, comes out as its final line only.
class PlainLineConsole : public Console {
 public:
  void clear() override { pending_length_ = 0; }
  void go_to(int, int) override { pending_length_ = 0; }
  void end_open_line() override;

 protected:
  // `line_end` is the platform's end of a text line.
  explicit PlainLineConsole(std::string_view line_end) : line_end_(line_end) {}
  void put(std::string_view text) override;
  void put_line_end() override;
  // Writes finished text out; a failure is ignored.
  virtual void write_out(std::string_view text) = 0;

 private:
  void flush();

  std::string_view line_end_;
  std::array<char, 256> pending_{};
  std::size_t pending_length_ = 0;
};

// Plain lines on standard error, with no key to wait for: the console where
// standard error is no screen and the platform has no other to offer.
class StandardErrorLineConsole final : public PlainLineConsole {
 public:
  // `line_end` is the platform's end of a text line.
  explicit StandardErrorLineConsole(std::string_view line_end) : PlainLineConsole(line_end) {}

 protected:
  void write_out(std::string_view text) override;
  void wait_for_key() override {}
  void drop_pending_keys() override {}
};

// The console of this process, chosen once: the console the platform has
// when standard error is it (a terminal, a console window), which clears,
// moves its cursor and waits for keys; else plain lines on standard error,
// whatever it is (a file, a pipe), that never wait.
Console& open_console();

}  // namespace vxpack::runtime
