// Which variable names may become file names, and the paths they give.
#include "vxinfo/object_name.h"

#include <gtest/gtest.h>

#include <string>

namespace vxpack::vxinfo {
namespace {

// Checks by table which variable names unsafe_name_reason lets through, an empty reason meaning
// the name may be used, and what path object_path builds from a directory and a name. Names are
// passed as raw bytes through bytes_of, because a variable's name may hold control bytes, zero
// bytes or bytes above 0x7F. The two functions are tested apart from each other.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ObjectName, OnlyANameThatIsAFileInTheDirectoryIsUsed) {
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
      // The bytes beside each one refused: '.' and '0' beside '/', '9' and
      // ';' beside ':', '[' and ']' beside '\\'; the blank and DEL beyond
      // the control bytes.
      {".09;[] \x7F", true},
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
      {"a\x1F", false},
      {"\x1B[2J", false},
      {"tab\there", false},
      {"line\n", false},
      // What Windows opens as a device, with an extension or not, in any
      // letter case, blanks before the dot dropped.
      {"CON", false},
      {"nul", false},
      {"Aux.x", false},
      {"PRN.a.b", false},
      {"con ", false},
      {"NUL  .txt", false},
      {"COM1", false},
      {"com9.obj", false},
      {"LPT1", false},
      {"lPt9", false},
      {"COM0", false},
      {"LPT0.x", false},
      {"COM\xB9", false},
      {"lpt\xC2\xB3", false},
      {"CONIN$", false},
      {"conout$.x", false},
      // Names that only begin or end like one.
      {"CONS", true},
      {"ACON", true},
      {" CON", true},
      {"NULL", true},
      {"COM", true},
      {"COM10", true},
      {"LPTx", true},
      {"COMA.b", true},
      {"COM\xB4", true},
      {"x.CON", true},
      {"con_1", true},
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
  // A slash is put in only where one is missing: none after "out/" or "/", and none for the empty
  // directory, which gives a bare file name.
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
  // A path that does not fit is refused. The directory is 5 short of the capacity, and "/name.obj"
  // adds 9 characters, 4 too many.
  EXPECT_FALSE(object_path(std::string(runtime::Path::kCapacity - 5, 'd'), bytes_of("name"), path));
}

}  // namespace
}  // namespace vxpack::vxinfo
