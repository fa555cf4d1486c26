// vxinfo as the product runs it but for one thing: the first write of an
// extracted object moves half its bytes and then never returns, so that a
// test can stop the run there, with the new file made and partly written.
// The file named by VXINFO_PAUSED_MARK is made once the pause has begun.
#include <windows.h>

#include <span>

#include "runtime/files/file_system.h"
#include "runtime/process/process.h"
#include "vxinfo/program.h"

namespace {

using vxpack::runtime::ExistingFile;
using vxpack::runtime::FileSystem;
using vxpack::runtime::Handle;
using vxpack::runtime::Replacement;

// Stands between vxinfo and a real file system: all calls but write go straight through with their
// arguments and results unchanged, so the new file beside the target is made by the same code as
// in the product.
class PausingFileSystem final : public FileSystem {
 public:
  // Keeps a reference and owns nothing, so the wrapped file system must outlive this object.
  explicit PausingFileSystem(FileSystem& system) : system_(system) {}

  int open_for_reading(const char* path, Handle& handle) override {
    return system_.open_for_reading(path, handle);
  }
  int open_stream_for_reading(const char* path, Handle& handle) override {
    return system_.open_stream_for_reading(path, handle);
  }
  int open_standard_input(Handle& handle) override { return system_.open_standard_input(handle); }
  int create_replacement(const char* target, ExistingFile existing,
                         Replacement& replacement) override {
    return system_.create_replacement(target, existing, replacement);
  }
  int read(Handle handle, std::span<std::uint8_t> into, std::size_t& count) override {
    return system_.read(handle, into, count);
  }
  // Passes on the first half of the bytes, rounded down: 5000 become 2500, and a single byte
  // becomes none. A failed write returns its error at once, with no mark made and no pause; after
  // a successful one the caller never gets control back.
  int write(Handle handle, std::span<const std::uint8_t> from, std::size_t& count) override {
    if (const int error = system_.write(handle, from.first(from.size() / 2), count)) return error;
    char mark[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("VXINFO_PAUSED_MARK", mark, sizeof mark);
    // The length is 0 when the variable is unset or empty, and the size needed when the value does
    // not fit; in either case the pause goes on without a mark.
    if (length > 0 && length < sizeof mark) {
      // Made only after the half write, so whoever sees the mark can count on a partly written
      // file. Its existence is the whole signal; it stays empty.
      CloseHandle(CreateFileA(mark, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    }
    // Blocks this thread for good. Windows runs console control handlers on a thread of their own,
    // so Ctrl-C can still end the process.
    for (;;) Sleep(INFINITE);
  }
  int seek(Handle handle, std::uint64_t offset) override { return system_.seek(handle, offset); }
  int size(Handle handle, std::uint64_t& size) override { return system_.size(handle, size); }
  int truncate(Handle handle, std::uint64_t length) override {
    return system_.truncate(handle, length);
  }
  int flush(Handle handle) override { return system_.flush(handle); }
  int close(Handle handle) override { return system_.close(handle); }
  int rename(const Replacement& replacement, const char* target) override {
    return system_.rename(replacement, target);
  }
  int rename_without_replacing(const Replacement& replacement, const char* target) override {
    return system_.rename_without_replacing(replacement, target);
  }
  int make_directory(const char* path) override { return system_.make_directory(path); }
  int identify(const char* path, vxpack::runtime::FileIdentity& identity) override {
    return system_.identify(path, identity);
  }

 private:
  FileSystem& system_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace vxpack;
  runtime::start_process(runtime::Interrupt::ends_program);
  // Skips the program's name. With argc 0 the span is empty; a plain argc - 1 would turn into a
  // huge size.
  const std::span<const char* const> words(argv + (argc > 0 ? 1 : 0),
                                           static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  PausingFileSystem file_system(runtime::system_file_system());
  runtime::end_program(vxinfo::run_vxinfo(words, file_system));
}
