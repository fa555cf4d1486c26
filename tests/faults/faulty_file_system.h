// A file system that passes every call on to another one, except those the
// fault injector makes fail, come short or meet a signal first.
#pragma once

#include "faults/fault_injector.h"
#include "runtime/files/file_system.h"

namespace vxpack::faults {

class FaultyFileSystem final : public runtime::FileSystem {
 public:
  FaultyFileSystem(runtime::FileSystem& inner, FaultInjector& injector)
      : inner_(inner), injector_(injector) {}

  int open_for_reading(const char* path, runtime::Handle& handle) override;
  // vxpack makes neither: passed on as they are.
  int open_stream_for_reading(const char* path, runtime::Handle& handle) override {
    return inner_.open_stream_for_reading(path, handle);
  }
  int open_standard_input(runtime::Handle& handle) override {
    return inner_.open_standard_input(handle);
  }
  int create_replacement(const char* target, runtime::ExistingFile existing,
                         runtime::Replacement& replacement) override;
  int read(runtime::Handle handle, std::span<std::uint8_t> into, std::size_t& count) override;
  int write(runtime::Handle handle, std::span<const std::uint8_t> from,
            std::size_t& count) override;
  int seek(runtime::Handle handle, std::uint64_t offset) override;
  int size(runtime::Handle handle, std::uint64_t& size) override;
  int truncate(runtime::Handle handle, std::uint64_t length) override;
  int flush(runtime::Handle handle) override;
  int close(runtime::Handle handle) override;
  int rename(const runtime::Replacement& replacement, const char* target) override;
  int rename_without_replacing(const runtime::Replacement& replacement,
                               const char* target) override;
  // vxpack makes neither: passed on as they are.
  int make_directory(const char* path) override { return inner_.make_directory(path); }
  int identify(const char* path, runtime::FileIdentity& identity) override {
    return inner_.identify(path, identity);
  }

 private:
  // Lets the injector act after a call that was made; returns `error`.
  int made(int error);
  // A call that only succeeds or fails: the injector's error, or the inner
  // call's result.
  template <typename Call>
  int pass_on(CallKind kind, runtime::Handle handle, Call call);
  // "object", "group" or "directory" for the files and the directory the
  // run holds, "beside" for a file looked for beside a missing object,
  // else "-".
  std::string_view role_of(runtime::Handle handle) const;

  runtime::FileSystem& inner_;
  FaultInjector& injector_;
  bool object_opened_ = false;
  runtime::Handle object_handle_ = -1;
  runtime::Handle beside_handle_ = -1;
  runtime::Handle group_handle_ = -1;
  runtime::Handle directory_handle_ = -1;
};

}  // namespace vxpack::faults
