/*
 * Wraps each call in two steps: the injector is asked first, with the call's kind, the role of its
 * handle and its byte count, and is told again once the inner call has returned. A fault it hands
 * back normally replaces the inner call; a shortened transfer and a close still reach the inner
 * file system. Roles come from the handles remembered by the open and create calls, so those must
 * run before a read, write or close can be matched by role.
 */
#include "faults/faulty_file_system.h"

namespace vxpack::faults {

namespace {

// How many of `bytes` a shortened or emptied transfer moves.
std::size_t allowed_bytes(const CallResult& result, std::size_t bytes) {
  // Halving rounds down: 2048 bytes become 1024 and 5 become 2, but a shortened transfer of 1 byte
  // becomes 0 and ends like an emptied one.
  return result.action == ActionKind::shorten ? bytes / 2 : 0;
}

}  // namespace

int FaultyFileSystem::made(int error) {
  // Callers write made(inner call), and an argument is evaluated before the body runs, so the
  // injector acts here when the call's effect is already in place.
  injector_.call_made();
  return error;
}

template <typename Call>
int FaultyFileSystem::pass_on(CallKind kind, runtime::Handle handle, Call call) {
  if (const auto fault = injector_.file_system_call(kind, role_of(handle), 0)) {
    return fault->error;
  }
  return made(call());
}

std::string_view FaultyFileSystem::role_of(runtime::Handle handle) const {
  // Must come first: a role not yet held, or already closed, is stored as -1, and a handle of -1
  // would otherwise match it.
  if (handle < 0) return "-";
  if (handle == object_handle_) return "object";
  if (handle == beside_handle_) return "beside";
  if (handle == group_handle_) return "group";
  if (handle == directory_handle_) return "directory";
  return "-";
}

int FaultyFileSystem::open_for_reading(const char* path, runtime::Handle& handle) {
  // The run opens its object first; what it opens after is a file it
  // looks for beside an object that is missing.
  const bool object = !object_opened_;
  // Set before the injector is asked, so a first open that fails still counts and the next one is
  // "beside".
  object_opened_ = true;
  if (object) injector_.note_object_path(path);
  if (const auto fault =
          injector_.file_system_call(CallKind::open_for_reading, object ? "object" : "beside", 0)) {
    return fault->error;
  }
  const int error = made(inner_.open_for_reading(path, handle));
  // The conditional picks which field to assign; a failed open leaves both as they were.
  if (error == 0) (object ? object_handle_ : beside_handle_) = handle;
  return error;
}

int FaultyFileSystem::create_replacement(const char* target, runtime::ExistingFile existing,
                                         runtime::Replacement& replacement) {
  // A failure made here is the target's, as a plain create's would be.
  if (const auto fault = injector_.file_system_call(CallKind::create_replacement, "group", 0)) {
    replacement.refused_on = runtime::CreateSubject::target;
    return fault->error;
  }
  const int error = made(inner_.create_replacement(target, existing, replacement));
  if (error == 0) {
    group_handle_ = replacement.file;
    directory_handle_ = replacement.directory;
  }
  return error;
}

int FaultyFileSystem::read(runtime::Handle handle, std::span<std::uint8_t> into,
                           std::size_t& count) {
  if (const auto fault = injector_.file_system_call(CallKind::read, role_of(handle), into.size())) {
    if (fault->action == ActionKind::fail) return fault->error;
    const std::size_t allowed = allowed_bytes(*fault, into.size());
    if (allowed == 0) {
      // An emptied transfer reports success with no bytes, which a reader sees as the end of the
      // file. The inner call and made() are both skipped.
      count = 0;
      return 0;
    }
    return made(inner_.read(handle, into.first(allowed), count));
  }
  return made(inner_.read(handle, into, count));
}

int FaultyFileSystem::write(runtime::Handle handle, std::span<const std::uint8_t> from,
                            std::size_t& count) {
  if (const auto fault =
          injector_.file_system_call(CallKind::write, role_of(handle), from.size())) {
    if (fault->action == ActionKind::fail) return fault->error;
    const std::size_t allowed = allowed_bytes(*fault, from.size());
    if (allowed == 0) {
      count = 0;
      return 0;
    }
    // Only the front half is passed on, so the file position moves by no more than that and a
    // caller can carry on with the rest.
    return made(inner_.write(handle, from.first(allowed), count));
  }
  return made(inner_.write(handle, from, count));
}

int FaultyFileSystem::seek(runtime::Handle handle, std::uint64_t offset) {
  return pass_on(CallKind::seek, handle, [&] { return inner_.seek(handle, offset); });
}

int FaultyFileSystem::size(runtime::Handle handle, std::uint64_t& size) {
  return pass_on(CallKind::size, handle, [&] { return inner_.size(handle, size); });
}

int FaultyFileSystem::truncate(runtime::Handle handle, std::uint64_t length) {
  return pass_on(CallKind::truncate, handle, [&] { return inner_.truncate(handle, length); });
}

int FaultyFileSystem::flush(runtime::Handle handle) {
  return pass_on(CallKind::flush, handle, [&] { return inner_.flush(handle); });
}

int FaultyFileSystem::close(runtime::Handle handle) {
  // The role is looked up before the fields below are cleared.
  const auto fault = injector_.file_system_call(CallKind::close, role_of(handle), 0);
  // A failed close has still closed the descriptor, as on Linux.
  const int error = inner_.close(handle);
  // Forgetting the number matters because the system may give it to the next file opened, which
  // would then take on the old role.
  if (handle == object_handle_) object_handle_ = -1;
  if (handle == beside_handle_) beside_handle_ = -1;
  if (handle == group_handle_) group_handle_ = -1;
  if (handle == directory_handle_) directory_handle_ = -1;
  return made(fault ? fault->error : error);
}

int FaultyFileSystem::rename(const runtime::Replacement& replacement, const char* target) {
  if (const auto fault = injector_.file_system_call(CallKind::rename, "group", 0)) {
    return fault->error;
  }
  return made(inner_.rename(replacement, target));
}

int FaultyFileSystem::rename_without_replacing(const runtime::Replacement& replacement,
                                               const char* target) {
  // Reported as the same kind and role as a plain rename, so the injector is told nothing that
  // separates the two.
  if (const auto fault = injector_.file_system_call(CallKind::rename, "group", 0)) {
    return fault->error;
  }
  return made(inner_.rename_without_replacing(replacement, target));
}

}  // namespace vxpack::faults
