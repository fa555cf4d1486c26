// Ctrl-C as the console's signal, under this process's own control
// handler: a key press while the key wait takes it as one, a break request
// anywhere else.
#include <gtest/gtest.h>
#include <windows.h>

#include "runtime/process/process.h"
#include "runtime/process/process_windows.h"

namespace vxpack::runtime {
namespace {

TEST(WindowsCtrlC, IsAKeyPressAtTheKeyWaitAndABreakRequestElsewhere) {
  start_process();
  {
    const CtrlCIsAKey ctrl_c_is_a_key;
    ASSERT_NE(ctrl_c_is_a_key.key_press_event(), nullptr);
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    EXPECT_EQ(WaitForSingleObject(ctrl_c_is_a_key.key_press_event(), 20000), WAIT_OBJECT_0);
    EXPECT_FALSE(break_requested());
  }
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  EXPECT_EQ(WaitForSingleObject(break_request_event(), 20000), WAIT_OBJECT_0);
  EXPECT_TRUE(break_requested());
}

}  // namespace
}  // namespace vxpack::runtime
