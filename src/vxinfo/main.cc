#include <span>

#include "runtime/files/file_system.h"
#include "runtime/files/replacement_removal.h"
#include "runtime/process/process.h"
#include "vxinfo/program.h"

int main(int argc, char** argv) {
  using namespace vxpack;
  // Before the start opens them on the null device.
  const runtime::ClosedStandardStreams closed = runtime::closed_standard_streams();
  // With no console to act on a break, Ctrl-C ends the run at once, with
  // the file being extracted removed.
  runtime::start_process(runtime::Interrupt::ends_program);
  runtime::set_undo_failure_notice_prefix("vxinfo: ");
  const std::span<const char* const> words(argv + (argc > 0 ? 1 : 0),
                                           static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  runtime::end_program(vxinfo::run_vxinfo(words, runtime::system_file_system(), closed));
}
