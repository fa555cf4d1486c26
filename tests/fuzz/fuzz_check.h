// Stops a fuzz target at the first broken expectation, so that libFuzzer
// keeps the input that shows it.
#pragma once

#include <cstdio>

namespace vxpack::fuzz {

inline void expect(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken expectation: %s\n", what);
  __builtin_trap();
}

}  // namespace vxpack::fuzz
