// The process in the browser: one instance of the program's module, made by
// the page for one run and dropped after it. No signal reaches it and there
// is no break key; its end stops the module's code at once and hands the
// status to the page.

#include <array>
#include <cstdlib>

#include "runtime/process/browser_web.h"
#include "runtime/process/process.h"

namespace vxpack::runtime {

namespace {

std::array<EndActionFunction, static_cast<int>(EndAction::count)> end_actions{};

}  // namespace

void start_process(Interrupt) {}

bool break_requested() { return false; }

void ignore_break_requests() {}

void set_end_action(EndAction slot, EndActionFunction action) {
  end_actions[static_cast<int>(slot)] = action;
}

// No signal reaches the module: there is no mask to keep.
EndSignalsHeld::EndSignalsHeld() { static_cast<void>(saved_mask_); }

EndSignalsHeld::~EndSignalsHeld() = default;

void hold_end_signals_until_exit() {}

[[noreturn]] void end_program(int status) {
  int left = kExitSuccess;
  for (auto& slot : end_actions) {
    const EndActionFunction action = slot;
    slot = nullptr;
    if (action == nullptr) continue;
    if (const int action_status = action(); left == kExitSuccess) left = action_status;
  }
  // The module's exit: the page's call into it returns with the status.
  std::_Exit(left == kExitSuccess ? status : left);
}

void write_standard_output(std::string_view text) {
  write_standard_stream(StandardStream::output, text);
}

bool write_standard_stream(StandardStream stream, std::string_view text) {
  vxpack_browser_write_stream(stream == StandardStream::output ? 1 : 2, text.data(), text.size());
  return true;
}

// The page gives every run both streams, and reads all it is given.
ClosedStandardStreams closed_standard_streams() { return {}; }

void end_if_standard_output_reader_gone() {}

}  // namespace vxpack::runtime
