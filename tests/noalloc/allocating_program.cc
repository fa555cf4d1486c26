// A program that makes exactly one heap allocation for each allocating word
// on its command line, then ends the way its last word says: "exit",
// "_exit" or "return" (the default). It shows that the allocation counter
// sees every kind of allocation and reports on every way out.

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string_view>

namespace {

// Where the allocations go, so that none of them can be optimized away.
void* volatile kept;

}  // namespace

int main(int argc, char** argv) {
  std::string_view ending = "return";
  for (int at = 1; at < argc; ++at) {
    const std::string_view word = argv[at];
    if (word == "malloc") {
      kept = malloc(24);
    } else if (word == "calloc") {
      kept = calloc(3, 8);
    } else if (word == "realloc") {
      kept = realloc(nullptr, 24);
    } else if (word == "new") {
      kept = new int(7);
    } else if (word == "new[]") {
      kept = new char[40];
    } else if (word == "posix_memalign") {
      void* block = nullptr;
      if (posix_memalign(&block, 64, 24) == 0) kept = block;
    } else if (word == "aligned_alloc") {
      kept = aligned_alloc(64, 64);
    } else if (word == "strdup") {
      kept = strdup(argv[0]);
    } else {
      ending = word;
    }
  }
  if (ending == "exit") exit(0);
  if (ending == "_exit") _exit(0);
  return 0;
}
