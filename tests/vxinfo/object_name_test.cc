// Which variable names may become file names, and the paths they give.
#include "vxinfo/object_name.h"

#include <gtest/gtest.h>

#include <string>

namespace vxpack::vxinfo {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ObjectName, OnlyANameThatStaysInTheDirectoryIsUsed) {
  struct Case {
    std::string name;
    bool safe;
  };
  const Case cases[] = {
      {"hello", true},
      {"ABCDEFGH", true},
      {"a.b", true},
      {"...", true},
      {".hidden", true},
      {"caf\xC3\xA9", true},
      {"\x7F\xFF", true},
      {"x y", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../x", false},
      {"/etc/x", false},
      {"a/b", false},
      {"a\\b", false},
      {"C:x", false},
      {std::string("a\0b", 3), false},
      {"a\x01", false},
      {"\x1B[2J", false},
      {"tab\there", false},
      {"line\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unsafe_name_reason(bytes_of(c.name)).empty(), c.safe)
        << ::testing::PrintToString(c.name);
  }
}

TEST(ObjectName, PathIsTheDirectoryAndTheNameWithObj) {
  struct Case {
    std::string directory;
    std::string name;
    std::string path;
  };
  const Case cases[] = {
      {"", "hello", "hello.obj"},         {"out", "hello", "out/hello.obj"},
      {"out/", "hello", "out/hello.obj"}, {"/", "x", "/x.obj"},
      {"a b", "...", "a b/....obj"},
  };
  for (const Case& c : cases) {
    runtime::Path path;
    ASSERT_TRUE(object_path(c.directory, bytes_of(c.name), path));
    EXPECT_STREQ(path.c_str(), c.path.c_str());
  }
  runtime::Path path;
  EXPECT_FALSE(object_path(std::string(runtime::Path::kCapacity - 5, 'd'), bytes_of("name"), path));
}

}  // namespace
}  // namespace vxpack::vxinfo
