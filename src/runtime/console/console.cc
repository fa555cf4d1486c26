/*
 * Pairs each console operation with a look for a break request, which undoes the replacement and
 * ends the program. Plain-line consoles gather text in a fixed buffer that goes out through
 * write_out at a line end or when full.
 */
#include "runtime/console/console.h"

#include <algorithm>
#include <cstring>

#include "runtime/files/replacement_removal.h"
#include "runtime/process/process.h"

namespace vxpack::runtime {

void Console::write_text(std::string_view text) {
  put(text);
  act_on_break_request();
}

void Console::line_end() {
  put_line_end();
  act_on_break_request();
}

void Console::read_key() {
  // A request that came earlier ends the program before it waits; the second look acts on one that
  // came during the wait.
  act_on_break_request();
  wait_for_key();
  act_on_break_request();
}

void Console::act_on_break_request() {
  if (!break_requested()) return;
  // Undone first, so that what the lines say holds once they show.
  const Undoing undoing = undo_replacement_now();
  const bool undone = undoing == Undoing::complete;
  // Decides only whether lines are shown: the undoing before and the end after happen either way.
  if (may_show_break_request()) {
    drop_pending_keys();
    put("^C");
    put_line_end();
    if (!undone) {
      put(undo_failure_notice());
      put_line_end();
    }
    end_open_line();
  }
  end_program(status_after(undoing, kExitBreak));
}

void PlainLineConsole::end_open_line() {
  if (pending_length_ > 0) put_line_end();
}

void PlainLineConsole::put(std::string_view text) {
  while (!text.empty()) {
    // A 300-byte line goes out as 256 bytes, then 44 with its line end.
    if (pending_length_ == pending_.size()) flush();
    const std::size_t taken = std::min(text.size(), pending_.size() - pending_length_);
    std::memcpy(pending_.data() + pending_length_, text.data(), taken);
    pending_length_ += taken;
    text.remove_prefix(taken);
  }
}

void PlainLineConsole::put_line_end() {
  put(line_end_);
  flush();
}

void StandardErrorLineConsole::write_out(std::string_view text) {
  write_standard_stream(StandardStream::error, text);
}

void PlainLineConsole::flush() {
  const std::string_view text(pending_.data(), pending_length_);
  // Only the length is reset, so the view still covers the bytes to write.
  pending_length_ = 0;
  write_out(text);
}

}  // namespace vxpack::runtime
