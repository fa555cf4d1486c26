// Text gathered in fixed storage and written out in large pieces: a report
// of many lines costs a few writes, and nothing is allocated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/process/process.h"

namespace vxpack::runtime {

// Where an OutputBuffer's text goes.
class TextSink {
 public:
  virtual ~TextSink() = default;
  // Writes all of `text`; false when some of it could not be written.
  virtual bool write_out(std::string_view text) = 0;
};

// A standard stream of this process as a sink.
TextSink& standard_stream_sink(StandardStream stream);

class OutputBuffer {
 public:
  static constexpr std::size_t kCapacity = 16384;

  explicit OutputBuffer(TextSink& sink) : sink_(sink) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void write(std::string_view text);
  void write(char character) { write(std::string_view(&character, 1)); }
  // Decimal digits, no sign, no padding.
  void write_decimal(std::uint64_t number);
  // "0x" and `digits` upper-case hexadecimal digits, more where needed.
  void write_hex(std::uint32_t number, int digits);

  // Writes out what is gathered. False once any write has failed: text
  // given after a failure is dropped.
  bool flush();
  bool failed() const { return failed_; }

 private:
  TextSink& sink_;
  std::array<char, kCapacity> text_{};
  std::size_t length_ = 0;
  bool failed_ = false;
};

}  // namespace vxpack::runtime
