// A path's last component by the platform's rule: after the last '/', and
// on Windows also after the last '\' or a drive's ':'. Each case says what
// both platforms give; the Windows build runs these same cases.
#include "runtime/text/path.h"

#include <gtest/gtest.h>

#include <string>

namespace vxpack {
namespace {

struct PathCase {
  std::string_view path;
  std::string_view posix_last;
  std::string_view windows_last;
};

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST(PathName, LastComponentFollowsThePlatformsSeparators) {
  const PathCase cases[] = {
      {"prog", "prog", "prog"},
      {"out/hello", "hello", "hello"},
      {"./prog", "prog", "prog"},
      {"../up/prog", "prog", "prog"},
      {"/abs/Prog", "Prog", "Prog"},
      {"a//b", "b", "b"},
      {"prog.obj", "prog.obj", "prog.obj"},
      {"caf\xC3\xA9/x\xFF", "x\xFF", "x\xFF"},
      // Nothing after the last separator: no name at all.
      {"sub/", "", ""},
      {"/", "", ""},
      {"", "", ""},
      // A backslash separates on Windows only.
      {"sub\\Prog", "sub\\Prog", "Prog"},
      {"sub/dir\\Prog", "dir\\Prog", "Prog"},
      {"out\\", "out\\", ""},
      {"\\\\server\\share\\x", "\\\\server\\share\\x", "x"},
      // A drive letter's colon too; any other colon is part of the name.
      {"C:prog", "C:prog", "prog"},
      {"z:prog", "z:prog", "prog"},
      {"C:\\out\\prog", "C:\\out\\prog", "prog"},
      {"C:", "C:", ""},
      {"1:prog", "1:prog", "1:prog"},
      {"ab:c", "ab:c", "ab:c"},
      {"dir/a:b", "a:b", "a:b"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    const std::string_view expected = kWindows ? c.windows_last : c.posix_last;
    EXPECT_EQ(runtime::last_component(c.path), expected);
    // The directory part is all that comes before, separator included.
    EXPECT_EQ(std::string(runtime::directory_part(c.path)) + std::string(expected), c.path);
  }
}

}  // namespace
}  // namespace vxpack
