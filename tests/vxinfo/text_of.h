// What a piece of vxinfo's report writes, as a string, for the tests.
#pragma once

#include <string>
#include <string_view>

#include "runtime/console/output_buffer.h"

namespace vxpack::testing {

class StringSink final : public runtime::TextSink {
 public:
  bool write_out(std::string_view text) override {
    text_ += text;
    return true;
  }
  std::string text_;
};

// The text `write(out)` writes into an OutputBuffer.
template <typename Write>
std::string text_of(Write write) {
  StringSink sink;
  runtime::OutputBuffer out(sink);
  write(out);
  out.flush();
  return sink.text_;
}

}  // namespace vxpack::testing
