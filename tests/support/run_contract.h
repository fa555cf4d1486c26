// What a conversion run promises, written once for the tests: the place
// each check reports (the README's table of check sites), the lengths of
// the group file's parts and the size of the copy's blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vxpack::testing {

// The first number of "Runtime error NNN at SSSS:DDDD.": which check failed.
enum class Site : int {
  title_scan = 1,
  rewind = 2,
  header = 3,
  block_read = 4,   // DDDD: the block's number, from 0
  block_write = 5,  // DDDD: the block's number, from 0
  object_end = 6,
  trailer = 7,
  object_close = 8,
  group_file_commit = 9,
};

// Where a failure stop reports its check: the site and its detail.
struct ReportPlace {
  Site site;
  int detail = 0;
  bool operator==(const ReportPlace&) const = default;
};

// The object moves in blocks of this many bytes, the last one shorter.
inline constexpr std::size_t kBlockSize = 2048;
// The check byte and the two bytes of the file checksum.
inline constexpr std::size_t kTrailerLength = 3;

// Everything before the object for a name of `name_length` bytes: the
// header the run writes in one piece.
constexpr std::uint64_t header_length(std::size_t name_length) { return 68 + name_length; }

constexpr std::uint64_t group_file_length(std::size_t name_length, std::uint64_t object_size) {
  return header_length(name_length) + object_size + kTrailerLength;
}

// The check that reports a write of the group file failing at byte `offset`
// (for a name of `name_length` bytes and an object of `object_size`): the
// header, the block the byte falls in, or the trailer. Nullopt when the
// file ends before `offset`: then no write fails.
constexpr std::optional<ReportPlace> failing_write_at(std::uint64_t offset,
                                                      std::size_t name_length,
                                                      std::uint64_t object_size) {
  const std::uint64_t header = header_length(name_length);
  if (offset < header) return ReportPlace{Site::header};
  if (offset < header + object_size) {
    return ReportPlace{Site::block_write, static_cast<int>((offset - header) / kBlockSize)};
  }
  if (offset < group_file_length(name_length, object_size)) return ReportPlace{Site::trailer};
  return std::nullopt;
}

}  // namespace vxpack::testing
