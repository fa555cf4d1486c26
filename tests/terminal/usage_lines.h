// The usage screen's 32 lines, as a person reads them.
#pragma once

#include <string>
#include <vector>

namespace vxpack::testing {

inline const std::vector<std::string>& usage_lines() {
  static const std::vector<std::string> lines = {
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
  return lines;
}

// Lines `first` to `last` of the usage screen, counted from 1.
inline std::vector<std::string> usage_lines(int first, int last) {
  return {usage_lines().begin() + (first - 1), usage_lines().begin() + last};
}

// Lines 1 to 19: what stands above the cursor while the program waits.
inline std::vector<std::string> usage_before_pause() { return usage_lines(1, 19); }

}  // namespace vxpack::testing
