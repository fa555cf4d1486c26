// The line a failure stop writes to standard output.
#include <gtest/gtest.h>

#include <string>

#include "runtime/console/failure_stop.h"

namespace vxpack {
namespace {

// The code and place are the inputs; the line is the exact text expected, down to the CR LF at its
// end.
struct ReportCase {
  int code;
  runtime::CheckPlace place;
  std::string line;
};

TEST(RuntimeErrorReport, CodeInThreeDigitsPlaceInUpperCaseHex) {
  // Short values are padded with zeros: code 2 prints as 002 and place {4, 0x0A} as 0004:000A. The
  // last row has both halves of the place at the largest value four hex digits hold.
  const ReportCase cases[] = {
      {2, {1, 0}, "Runtime error 002 at 0001:0000.\r\n"},
      {5, {3, 0}, "Runtime error 005 at 0003:0000.\r\n"},
      {100, {4, 0x0A}, "Runtime error 100 at 0004:000A.\r\n"},
      {101, {5, 0x2BCD}, "Runtime error 101 at 0005:2BCD.\r\n"},
      {103, {0x0ABC, 0x0DEF}, "Runtime error 103 at 0ABC:0DEF.\r\n"},
      {162, {0xFFFF, 0xFFFF}, "Runtime error 162 at FFFF:FFFF.\r\n"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(runtime::format_runtime_error_report(c.code, c.place).view(), c.line);
  }
}

}  // namespace
}  // namespace vxpack
