/*
 * Builds the public writes and the key wait on put, put_line_end and wait_for_key, looking for a
 * break request after each, so text is put out before a break ends the program.
 */
#include "runtime/console.h"

#include <charconv>

#include "runtime/process.h"

namespace vxpack::runtime {

void Console::write_text(std::string_view text) {
  put(text);
  act_on_break_request();
}

void Console::write_char(char character) { write_text({&character, 1}); }

void Console::write_number(std::int32_t number) {
  // The longest value, -2147483648, takes 11 characters; to_chars adds no terminating zero.
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  write_text({digits, static_cast<std::size_t>(result.ptr - digits)});
}

void Console::line_end() {
  put_line_end();
  act_on_break_request();
}

void Console::read_key() {
  act_on_break_request();
  wait_for_key();
  act_on_break_request();
}

void Console::act_on_break_request() {
  if (!break_requested()) return;
  drop_pending_keys();
  put("^C");
  put_line_end();
  settle();
  end_program(kExitBreak);
}

}  // namespace vxpack::runtime
