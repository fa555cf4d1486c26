// What a run of vxinfo keeps of the objects it wrote, by value: a file is
// one of them where the file system's identity says so, by its number or,
// where a FUSE file system numbers each spelling of a name anew, by its
// size and time of change; and the record holds as many as it says.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/files/file_system.h"
#include "vxinfo/inspect.h"

namespace vxpack::testing {
namespace {

using runtime::FileIdentity;

TEST(RunRecord, KnowsTheFilesItWroteByWhatTheFileSystemSays) {
  const FileIdentity written{1, 100, 80, 5000};
  struct Case {
    std::string label;
    FileIdentity found;
    bool wrote;
  };
  const Case cases[] = {
      {"the same file", written, true},
      {"the same number, changed since", {1, 100, 81, 6000}, true},
      {"another number, the same size and time", {1, 101, 80, 5000}, true},
      {"another file of the same size", {1, 101, 80, 5001}, false},
      {"another file changed at the same time", {1, 101, 79, 5000}, false},
      {"the same number on another device", {2, 100, 80, 5000}, false},
  };
  vxinfo::RunRecord record;
  EXPECT_FALSE(record.wrote(written));
  record.add(written);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(record.wrote(c.found), c.wrote);
    EXPECT_EQ(written.same_file(c.found), c.wrote);
  }
}

TEST(RunRecord, HoldsItsCapacityAndNoMore) {
  vxinfo::RunRecord record;
  for (std::size_t i = 0; i + 1 < vxinfo::RunRecord::kCapacity; ++i) {
    record.add({1, i, i, static_cast<std::int64_t>(i)});
  }
  EXPECT_FALSE(record.full());
  const FileIdentity last{1, 1u << 20, 7, 7};
  record.add(last);
  EXPECT_TRUE(record.full());
  EXPECT_TRUE(record.wrote(last));
  EXPECT_TRUE(record.wrote({1, 0, 0, 0}));
  const FileIdentity beyond{1, 1u << 21, 1u << 22, -1};
  record.add(beyond);
  EXPECT_FALSE(record.wrote(beyond));
}

// The system's identity of a file: the same for the file under each of its
// names, another for another file, its size the file's.
TEST(RunRecord, TheFileSystemTellsFilesApart) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() /
      ("vxinfo-identity-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directory(dir);
  std::ofstream(dir / "a.obj", std::ios::binary) << "abc";
  std::ofstream(dir / "b.obj", std::ios::binary) << "defgh";
  runtime::FileSystem& files = runtime::system_file_system();
  FileIdentity a, b, a_again;
  ASSERT_EQ(files.identify((dir / "a.obj").string().c_str(), a), 0);
  ASSERT_EQ(files.identify((dir / "b.obj").string().c_str(), b), 0);
  ASSERT_EQ(files.identify((dir / "." / "a.obj").string().c_str(), a_again), 0);
  EXPECT_EQ(a.size, 3u);
  EXPECT_EQ(b.size, 5u);
  EXPECT_TRUE(a.same_file(a_again));
  EXPECT_EQ(a.number, a_again.number);
  EXPECT_FALSE(a.same_file(b));
  FileIdentity none;
  EXPECT_NE(files.identify((dir / "c.obj").string().c_str(), none), 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vxpack::testing
