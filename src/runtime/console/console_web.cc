// The console in the browser: plain lines on standard error, which the page
// shows as they come. There is no screen to move on and no key to wait for.

#include "runtime/console/console.h"

namespace vxpack::runtime {

Console& open_console() {
  static StandardErrorLineConsole lines("\n");
  return lines;
}

}  // namespace vxpack::runtime
