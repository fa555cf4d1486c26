// A console that tells the fault injector of each operation before passing
// it on to the real console, so that a break request (or another signal)
// can arrive at any chosen one.
#pragma once

#include "faults/fault_injector.h"
#include "runtime/console/console.h"

namespace vxpack::faults {

class FaultyConsole final : public runtime::Console {
 public:
  FaultyConsole(runtime::Console& inner, FaultInjector& injector)
      : inner_(inner), injector_(injector) {}

  void clear() override {
    injector_.console_operation("clear", 0);
    inner_.clear();
  }
  void go_to(int column, int row) override {
    injector_.console_operation("go_to", 0);
    inner_.go_to(column, row);
  }
  void end_open_line() override { inner_.end_open_line(); }

 protected:
  // The inner console's own writes look for a break request after the
  // text, exactly as they would without this wrapper.
  void put(std::string_view text) override {
    injector_.console_operation("text", text.size());
    inner_.write_text(text);
  }
  void put_line_end() override {
    injector_.console_operation("line_end", 0);
    inner_.line_end();
  }
  void wait_for_key() override {
    injector_.console_operation("key_wait", 0);
    inner_.read_key();
  }
  // Reached only when a break request came after the inner console last
  // looked (say during a file-system call): the inner console acts on it,
  // so the "^C" comes out once and the keys it drops are the real ones.
  void drop_pending_keys() override { inner_.act_on_break_request(); }

 private:
  runtime::Console& inner_;
  FaultInjector& injector_;
};

}  // namespace vxpack::faults
