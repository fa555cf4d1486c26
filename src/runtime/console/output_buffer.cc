#include "runtime/console/output_buffer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace vxpack::runtime {

namespace {

class StandardStreamSink final : public TextSink {
 public:
  explicit StandardStreamSink(StandardStream stream) : stream_(stream) {}
  bool write_out(std::string_view text) override { return write_standard_stream(stream_, text); }

 private:
  StandardStream stream_;
};

}  // namespace

TextSink& standard_stream_sink(StandardStream stream) {
  static StandardStreamSink output(StandardStream::output);
  static StandardStreamSink error(StandardStream::error);
  return stream == StandardStream::output ? output : error;
}

void OutputBuffer::write(std::string_view text) {
  while (!text.empty() && !failed_) {
    if (length_ == text_.size()) flush();
    const std::size_t taken = std::min(text.size(), text_.size() - length_);
    std::memcpy(text_.data() + length_, text.data(), taken);
    length_ += taken;
    text.remove_prefix(taken);
  }
}

void OutputBuffer::write_decimal(std::uint64_t number) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  write({digits, static_cast<std::size_t>(result.ptr - digits)});
}

void OutputBuffer::write_hex(std::uint32_t number, int digits) {
  // A 32-bit number has at most 8 hexadecimal digits.
  char text[11];
  const int length = std::snprintf(text, sizeof text, "0x%0*X", std::clamp(digits, 0, 8),
                                   static_cast<unsigned>(number));
  write({text, static_cast<std::size_t>(length)});
}

bool OutputBuffer::flush() {
  if (length_ > 0 && !failed_) failed_ = !sink_.write_out({text_.data(), length_});
  length_ = 0;
  return !failed_;
}

}  // namespace vxpack::runtime
