/*
 * Answers a first argument of --help, -h or --version with a fixed text, in two steps.
 * requested_text picks the text and writes nothing; write_requested_text then sends it out and
 * turns the outcome into an exit status. Both texts are compile-time constants, so the views
 * handed between the two stay valid for the whole run.
 */
#include "vxpack/help.h"

#include "runtime/process/process.h"
#include "runtime/text/notice.h"

namespace vxpack {

namespace {

// Each line fits an 80-column terminal.
constexpr std::string_view kHelp =
    "Usage: vxpack NAME [vx|lib] [start] [end]\n"
    "Packs NAME.obj, an assembled TI-85 program (its title first, or Intel HEX),\n"
    "into NAME.85g, a group file for the link software. Give NAME without .obj;\n"
    "a name that starts with '-' is given as ./-NAME.\n"
    "\n"
    "Keywords after NAME choose the flag byte; any other word is ignored:\n"
    "  (none)  a plain ZShell 4.0 program\n"
    "  vx      a Veltrix-enhanced program, one that may use libraries\n"
    "  lib     a library (only as the second word; other keywords are then ignored)\n"
    "  start   run when the shell starts up\n"
    "  end     run when the shell shuts down\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "Without NAME, vxpack shows its usage screen.\n"
    "\n"
    "Example: vxpack hello vx    packs hello.obj into hello.85g, Veltrix-enhanced\n"
    "\n"
    "The manual: man vxpack (on Windows, vxpack.1.html). vxinfo checks the result.\n";

// The pieces join as adjacent literals, so both macros must expand to string literals.
constexpr std::string_view kVersion = "vxpack " VXPACK_VERSION "\n" VXPACK_NOTICE_LINES;

constexpr int kExitCannotWriteOutput = 74;  // EX_IOERR

}  // namespace

// Compares word 1 alone, and whole. With no argument word(1) is still asked for and must match
// none of the options, so that the usage screen gets its turn.
std::optional<std::string_view> requested_text(const runtime::Arguments& arguments) {
  const std::string_view first = arguments.word(1);
  if (first == "--help" || first == "-h") return kHelp;
  if (first == "--version") return kVersion;
  return std::nullopt;
}

int write_requested_text(std::string_view text) {
  if (runtime::write_standard_stream(runtime::StandardStream::output, text)) {
    return runtime::kExitSuccess;
  }
  // The result of this write is dropped: the status below tells of the failure even where standard
  // error cannot.
  runtime::write_standard_stream(runtime::StandardStream::error,
                                 "vxpack: cannot write to standard output\n");
  return kExitCannotWriteOutput;
}

}  // namespace vxpack
