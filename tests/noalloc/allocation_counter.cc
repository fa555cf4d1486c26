// Loaded with LD_PRELOAD into a dynamically linked program: counts the heap
// allocations made from the moment its main is entered until the process
// exits, by the program or by any library on its behalf, and writes
// "ALLOCATIONS BYTES" to the file that VXPACK_ALLOCATION_REPORT names.
// What the C and C++ runtimes allocate while they start up, before main, is
// not counted.
//
// The C library calls its allocator through the symbol table, so every
// allocation in the process, operator new's included, comes through here.
// The counts are globals because an interposer has nowhere else to keep
// them; the program is single-threaded.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
// The C library's own allocator, under the names it exports for this use.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

using Main = int (*)(int, char**, char**);
using StartMain = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
using Exit = void (*)(int);

bool counting = false;
unsigned long allocations = 0;
unsigned long long allocated_bytes = 0;
const char* report_path = nullptr;
Main program_main = nullptr;
Exit real_exit = nullptr;
Exit real_underscore_exit = nullptr;

void note(std::size_t size) {
  if (!counting) return;
  ++allocations;
  allocated_bytes += size;
}

// Ends the count and writes it, once. Uses no allocating call itself.
void write_report() {
  if (!counting) return;
  counting = false;
  if (report_path == nullptr) return;
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%lu %llu\n", allocations, allocated_bytes);
  const int fd = ::open(report_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, text, static_cast<std::size_t>(length));
  ::close(fd);
}

int counting_main(int argc, char** argv, char** envp) {
  counting = true;
  const int status = program_main(argc, argv, envp);
  write_report();
  return status;
}

}  // namespace

extern "C" {

int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtld_fini)(), void* stack_end) {
  // Looked up before the count starts: the lookups may allocate.
  const auto start = reinterpret_cast<StartMain>(dlsym(RTLD_NEXT, "__libc_start_main"));
  real_exit = reinterpret_cast<Exit>(dlsym(RTLD_NEXT, "exit"));
  real_underscore_exit = reinterpret_cast<Exit>(dlsym(RTLD_NEXT, "_exit"));
  report_path = std::getenv("VXPACK_ALLOCATION_REPORT");
  program_main = main;
  return start(counting_main, argc, argv, init, fini, rtld_fini, stack_end);
}

void exit(int status) noexcept {
  write_report();
  real_exit(status);
  __builtin_unreachable();
}

void _exit(int status) {
  write_report();
  real_underscore_exit(status);
  __builtin_unreachable();
}

void _Exit(int status) noexcept {
  write_report();
  real_underscore_exit(status);
  __builtin_unreachable();
}

void* malloc(std::size_t size) noexcept {
  note(size);
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  note(count * size);
  return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) noexcept {
  note(size);
  return __libc_realloc(block, size);
}

void* reallocarray(void* block, std::size_t count, std::size_t size) noexcept {
  std::size_t total;
  if (__builtin_mul_overflow(count, size, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  note(total);
  return __libc_realloc(block, total);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  note(size);
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  note(size);
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
  note(size);
  void* got = __libc_memalign(alignment, size);
  if (got == nullptr) return ENOMEM;
  *block = got;
  return 0;
}

void* valloc(std::size_t size) noexcept {
  note(size);
  return __libc_memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size);
}

}  // extern "C"
