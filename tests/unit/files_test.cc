// Files with a pending error code: whatever fails after a first failure,
// the first code stays pending until the result code takes it.
#include "runtime/files/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace vxpack {
namespace {

// A file system whose calls answer as the test sets them: each call gives
// its error, and a write moves `written` bytes.
class ScriptedFileSystem final : public runtime::FileSystem {
 public:
  // Zero means success for each error field. A script sets one field and nothing resets it, so
  // what the first call of a case set is still in force during the second.
  int read_error = 0;
  int write_error = 0;
  // With no write error set, zero here makes a write report success although it moved no byte.
  std::size_t written = 0;
  int seek_error = 0;

  // Every way to open a file for reading ends here and succeeds, so an error a test sees comes
  // from a later call. No real file is touched, and the handle's number is ignored by the calls
  // below.
  int open_for_reading(const char*, runtime::Handle& handle) override {
    handle = 3;
    return 0;
  }
  int open_stream_for_reading(const char* path, runtime::Handle& handle) override {
    return open_for_reading(path, handle);
  }
  int open_standard_input(runtime::Handle& handle) override {
    return open_for_reading("-", handle);
  }
  // Creating is refused outright, as the tests here only open for reading.
  int create_replacement(const char*, runtime::ExistingFile, runtime::Replacement&) override {
    return EACCES;
  }
  // The buffer is left unfilled and the count is zero with or without an error, so only the
  // returned error tells a failed read from one that found nothing.
  int read(runtime::Handle, std::span<std::uint8_t>, std::size_t& count) override {
    count = 0;
    return read_error;
  }
  int write(runtime::Handle, std::span<const std::uint8_t>, std::size_t& count) override {
    count = written;
    return write_error;
  }
  int seek(runtime::Handle, std::uint64_t) override { return seek_error; }
  int size(runtime::Handle, std::uint64_t& size) override {
    size = 100;
    return 0;
  }
  int truncate(runtime::Handle, std::uint64_t) override { return 0; }
  int flush(runtime::Handle) override { return 0; }
  int close(runtime::Handle) override { return 0; }
  int rename(const runtime::Replacement&, const char*) override { return 0; }
  int rename_without_replacing(const runtime::Replacement&, const char*) override { return 0; }
  int make_directory(const char*) override { return 0; }
  int identify(const char*, runtime::FileIdentity&) override { return ENOENT; }
};

// One call on the file: what the file system answers, then the call.
struct Call {
  // The text goes into the failure trace. The script must run before the call it prepares, and
  // both are plain function pointers, so the lambdas given for them can capture nothing and work
  // through their argument alone.
  const char* what;
  void (*script)(ScriptedFileSystem&);
  void (*make)(runtime::File&);
};

// Not empty, so that a write which moves no byte falls short of what was asked.
const std::uint8_t kBytes[] = {1, 2, 3};

const Call kFailedSeek{"a seek failing with EIO",
                       [](ScriptedFileSystem& fs) { fs.seek_error = EIO; },
                       [](runtime::File& file) { file.seek(0); }};
const Call kFailedRead{"a read failing with EIO",
                       [](ScriptedFileSystem& fs) { fs.read_error = EIO; },
                       [](runtime::File& file) {
                         std::uint8_t into[4];
                         file.read_some(into);
                       }};
const Call kWriteOfNothing{"a write that moves nothing",
                           [](ScriptedFileSystem& fs) { fs.written = 0; },
                           [](runtime::File& file) { file.write_all(kBytes); }};
// The count stays at zero here too, but the error is set; the expected code is the same as for a
// write that moves nothing.
const Call kFailedWrite{"a write failing with ENOSPC",
                        [](ScriptedFileSystem& fs) { fs.write_error = ENOSPC; },
                        [](runtime::File& file) { file.write_all(kBytes); }};

struct FirstFailureCase {
  Call first;
  int first_code;
  Call then;
};

TEST(File, TheFirstFailureStaysPendingWhateverFailsAfterIt) {
  // Each row pairs two failures with different codes, so a second failure that replaced the first
  // would show. The same EIO is expected as a hardware failure after a seek and as a device read
  // fault after a read.
  const FirstFailureCase cases[] = {
      {kFailedSeek, runtime::kErrorHardwareFailure, kWriteOfNothing},
      {kFailedSeek, runtime::kErrorHardwareFailure, kFailedWrite},
      {kFailedRead, runtime::kErrorDeviceReadFault, kWriteOfNothing},
      {kWriteOfNothing, runtime::kErrorShortWrite, kFailedSeek},
      {kFailedWrite, runtime::kErrorShortWrite, kFailedRead},
  };
  for (const FirstFailureCase& c : cases) {
    SCOPED_TRACE(std::string(c.first.what) + ", then " + c.then.what);
    // Made anew for each case, so no error set by an earlier row carries over.
    ScriptedFileSystem file_system;
    runtime::File file(file_system);
    file.open_for_reading("object");
    ASSERT_EQ(file.pending_error(), runtime::kNoError);

    c.first.script(file_system);
    c.first.make(file);
    ASSERT_EQ(file.pending_error(), c.first_code);
    c.then.script(file_system);
    c.then.make(file);

    EXPECT_EQ(file.pending_error(), c.first_code);
    // Taking the result code hands over the pending code and clears it, so the pending code must
    // be compared before this call and is back to no error after it.
    EXPECT_EQ(file.take_result_code(), c.first_code);
    EXPECT_EQ(file.pending_error(), runtime::kNoError);
  }
}

}  // namespace
}  // namespace vxpack
