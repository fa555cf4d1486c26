/*
 * Reads a whole Intel HEX text into a map from address to byte, and writes images as such text.
 * Reading cuts the text into lines and hands them in order to a LineReader, which carries the
 * current base address and the end mark from line to line and fills the caller's map directly. The
 * first fault stops the reading and empties the map. Writing cuts the image into chunks, drops or
 * reorders them as the style asks, and only then puts in base address records, since these depend
 * on the final order.
 */
#include "support/intel_hex_reference.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vxpack::testing {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

class LineReader {
 public:
  explicit LineReader(std::uint32_t image_limit, ReferenceReading& reading)
      : image_limit_(image_limit), reading_(reading) {}

  bool end_seen() const { return end_seen_; }

  // One line without its line end; false when it has a fault.
  bool read(std::string_view line) {
    if (line.empty()) return true;
    // After the end-of-file record only empty lines may follow.
    if (end_seen_ || line[0] != ':') return false;
    const std::string_view digits = line.substr(1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return hex_value(c) >= 0; })) {
      return false;
    }
    if (digits.size() % 2 != 0) return false;
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at < digits.size(); at += 2) {
      bytes.push_back(
          static_cast<std::uint8_t>(hex_value(digits[at]) * 16 + hex_value(digits[at + 1])));
    }
    // Count, two offset bytes, type and checksum make the 5. In ":00000001FF" there are exactly 5
    // bytes, so the count must be 0.
    if (bytes.size() < 5 || bytes[0] != bytes.size() - 5) return false;
    unsigned sum = 0;
    for (const std::uint8_t byte : bytes) sum += byte;
    // The checksum byte is in the sum, which a right one brings to a multiple of 256.
    if (sum % 256 != 0) return false;

    const std::uint8_t type = bytes[3];
    const std::vector<std::uint8_t> data(bytes.begin() + 4, bytes.end() - 1);
    // Used by types 2 and 4 alone; with too little data it is 0, and those cases then refuse the
    // line by its size.
    const unsigned value = data.size() >= 2 ? data[0] * 256u + data[1] : 0;
    switch (type) {
      case 0:
        return place(bytes[1] * 256u + bytes[2], data);
      case 1:
        end_seen_ = true;
        return data.empty();
      case 2:
        // A value of 0x1000 here and a value of 1 in a type 4 record both give the base 0x10000.
        // Either type replaces the base the other set.
        base_ = value * 16;
        return data.size() == 2;
      case 4:
        base_ = value * 65536;
        return data.size() == 2;
      // Start addresses place no bytes, so only their length is checked.
      case 3:
      case 5:
        return data.size() == 4;
      default:
        return false;
    }
  }

 private:
  bool place(unsigned offset, const std::vector<std::uint8_t>& data) {
    // Leaves before the `- 1` below, which would wrap at offset 0.
    if (data.empty()) return true;
    // A record may reach offset 0xFFFF but not run past it: two bytes at 0xFFFF are a fault.
    if (offset + data.size() - 1 > 0xFFFF) return false;
    // 64 bits, because a span over all addresses is 0x100000000 bytes long.
    const std::uint64_t first = std::uint64_t{base_} + offset;
    const std::uint64_t last = first + data.size() - 1;
    std::uint64_t lowest = first, highest = last;
    if (!reading_.filled.empty()) {
      lowest = std::min<std::uint64_t>(lowest, reading_.filled.begin()->first);
      highest = std::max<std::uint64_t>(highest, reading_.filled.rbegin()->first);
    }
    // The limit is on the span with its gaps: single bytes at 0x100 and 0x1FF take 256. It is
    // checked before a byte of this record is stored.
    if (highest - lowest + 1 > image_limit_) return false;
    for (std::size_t index = 0; index < data.size(); ++index) {
      // emplace does not overwrite, so an address filled twice is a fault even when both bytes are
      // equal.
      if (!reading_.filled.emplace(static_cast<std::uint32_t>(first + index), data[index]).second) {
        return false;
      }
    }
    return true;
  }

  std::uint32_t image_limit_;
  ReferenceReading& reading_;
  bool end_seen_ = false;
  // Holds for the data records that follow, until the next type 2 or 4 record.
  std::uint32_t base_ = 0;
};

}  // namespace

ReferenceReading read_reference(std::string_view text, std::uint32_t image_limit) {
  ReferenceReading reading;
  // Clears the same map the LineReader fills, so a faulty text leaves no partial image.
  const auto fault_at = [&](std::uint64_t line) {
    reading.sound = false;
    reading.fault_line = line;
    reading.filled.clear();
    return reading;
  };
  LineReader reader(image_limit, reading);

  // Ctrl-Z ends the text; what comes before it is lines.
  const std::size_t ctrl_z = text.find('\x1A');
  const std::string_view body = text.substr(0, ctrl_z);
  std::uint64_t line_number = 0;
  bool last_piece_empty = false;
  for (std::size_t at = 0;;) {
    ++line_number;
    const std::size_t line_feed = body.find('\n', at);
    std::string_view line = body.substr(
        at, line_feed == std::string_view::npos ? std::string_view::npos : line_feed - at);
    // A CR belongs only right before an LF.
    if (line_feed != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    // A CR still here stood inside the line, doubled before the LF, or at the end of a text
    // without an LF.
    if (line.find('\r') != std::string_view::npos || !reader.read(line))
      return fault_at(line_number);
    if (line_feed == std::string_view::npos) {
      last_piece_empty = line.empty();
      break;
    }
    at = line_feed + 1;
  }

  if (ctrl_z != std::string_view::npos) {
    // The end-of-file record must come before the Ctrl-Z; the fault is put on the line where the
    // Ctrl-Z stands.
    if (!reader.end_seen()) return fault_at(line_number);
    for (const char c : text.substr(ctrl_z + 1)) {
      if (c == '\n') {
        ++line_number;
      } else if (c != '\r' && c != '\x1A') {
        return fault_at(line_number);
      }
    }
  } else if (!reader.end_seen()) {
    const std::uint64_t lines = line_number - (last_piece_empty ? 1 : 0);
    return fault_at(std::max<std::uint64_t>(lines, 1));
  }
  reading.sound = true;
  return reading;
}

std::string record_line(std::uint8_t type, std::uint16_t offset, std::span<const std::uint8_t> data,
                        const EncodingStyle& style) {
  // The count is one byte, so `data` may hold at most 255 bytes.
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()),
                                     static_cast<std::uint8_t>(offset >> 8),
                                     static_cast<std::uint8_t>(offset), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  // The negated sum brings the total to 0 modulo 256: the end record sums to 1 and gets 0xFF.
  bytes.push_back(static_cast<std::uint8_t>(-sum));
  std::string line = ":";
  for (const std::uint8_t byte : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, style.lower_case ? "%02x" : "%02X", byte);
    line += digits;
  }
  return line + (style.crlf ? "\r\n" : "\n");
}

std::string encode(std::span<const std::uint8_t> image, std::uint32_t address,
                   const EncodingStyle& style) {
  std::string text;
  const auto put_record = [&](std::uint8_t type, std::uint16_t offset,
                              std::span<const std::uint8_t> data) {
    text += record_line(type, offset, data, style);
  };

  struct Chunk {
    std::uint32_t address;
    std::size_t at;
    std::size_t size;
  };
  std::vector<Chunk> chunks;
  // A length of 0 would keep the loop below from advancing.
  const std::size_t record_length = std::max<std::size_t>(style.record_length, 1);
  for (std::size_t at = 0; at < image.size();) {
    const std::uint32_t chunk_address = address + static_cast<std::uint32_t>(at);
    // Records end where a 64 KiB offset range does.
    const std::size_t to_boundary = 0x10000 - (chunk_address & 0xFFFF);
    // At address 0xFFF8 with 16-byte records, the first one takes 8 bytes and the next starts at
    // 0x10000.
    const std::size_t size = std::min({record_length, to_boundary, image.size() - at});
    const auto bytes = image.subspan(at, size);
    const bool all_zero =
        std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    // The first and last chunks stay even when all zero, so the text still spans the whole image.
    const bool keeps_the_span = at == 0 || at + size == image.size();
    if (!(style.leave_out_zeros && all_zero && !keeps_the_span))
      chunks.push_back({chunk_address, at, size});
    at += size;
  }
  if (style.backwards) std::reverse(chunks.begin(), chunks.end());

  // Segment values reach 1 MiB; an image ending above it gets type 4 records even when the style
  // asks for segments.
  const bool segments = style.segment_addresses && address + image.size() <= 0x100000;
  // Matches a reader's starting base of 0, so an image below 0x10000 gets no base record.
  std::uint32_t upper = 0;
  for (const Chunk& chunk : chunks) {
    if (const std::uint32_t chunk_upper = chunk.address >> 16; chunk_upper != upper) {
      // Upper half 1 becomes segment 0x1000, which times 16 is 0x10000 again.
      const std::uint16_t value =
          static_cast<std::uint16_t>(segments ? chunk_upper << 12 : chunk_upper);
      const std::uint8_t base[] = {static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value)};
      put_record(segments ? 0x02 : 0x04, 0, base);
      upper = chunk_upper;
    }
    put_record(0x00, static_cast<std::uint16_t>(chunk.address),
               image.subspan(chunk.at, chunk.size));
  }
  // Written last in either order, as a record after it would be a fault.
  put_record(0x01, 0, {});
  return text;
}

}  // namespace vxpack::testing
