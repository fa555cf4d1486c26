/*
 * Holds the usage text as two tables of lines and writes them with a wait for a key between them.
 * The first table is sized to the screen: its prompt is its last line, and the console then stands
 * at the row below.
 */
#include "vxpack/usage.h"

#include <iterator>
#include <span>
#include <string_view>

namespace vxpack {

namespace {

// Lines 1 to 19 fill rows 1 to 19 of a cleared 25-row screen, so the whole
// first part is in view while the program waits at row 20.
constexpr std::string_view kBeforePause[] = {
    "VXPACK v1.1  Packs TI-85 machine code into group files. Free software.",
    "Report problems and wishes on the vxpack project's issue tracker.",
    "",
    "VXPACK filename [vx|lib] [start] [end]",
    "",
    "filename is the OBJ file which VXPACK is to conduct its processes on.",
    "",
    "[vx] instructs the program that you want to convert the group file or",
    "string file into a Veltrix enhanced file ( ie with libraries ).",
    "",
    "[lib] will make the specified program into a library.  Note: this will render",
    "other parameters useless.",
    "",
    "[start] will make the group file execute on startup",
    "",
    "[end] will make the group file execute on shutdown",
    "",
    "No parameters will cause VXPACK to create a ZShell 4.0 file",
    "Press any key to continue. . .",
};

constexpr std::string_view kAfterPause[] = {
    "Examples:",
    "",
    "VXPACK contrast start end",
    "",
    "Makes contrast execute on startup and shutdown",
    "",
    "VXPACK lib1 lib",
    "",
    "Makes lib1 a library",
    "",
    "VXPACK example1 vx",
    "",
    "Makes example1 Veltrix enhanced.",
};

// Guards the layout: a line added to the first table would move the prompt and the wait down a
// row. Together the tables make the 32 lines of the usage screen.
static_assert(std::size(kBeforePause) == 19 && std::size(kAfterPause) == 13);

void write_lines(runtime::Console& console, std::span<const std::string_view> lines) {
  for (std::string_view line : lines) {
    console.write_text(line);
    console.line_end();
  }
}

}  // namespace

void show_usage(runtime::Console& console) {
  write_lines(console, kBeforePause);
  // Which key was pressed does not matter; the call is here for its wait, and the examples follow
  // in any case.
  console.read_key();
  write_lines(console, kAfterPause);
}

}  // namespace vxpack
