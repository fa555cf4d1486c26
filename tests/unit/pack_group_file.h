// The whole group file as a conversion run assembles it with the layout's
// builder, for the layout's unit tests and its fuzz target.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "groupfile/groupfile.h"

namespace vxpack::testing {

// The header, then the object in blocks of at most `block_size` bytes, each
// summed after it is written, then the trailer. `builder` is fresh and
// holds the sums afterwards.
inline std::string pack_group_file(groupfile::Builder& builder, std::string_view name,
                                   std::span<const std::uint8_t> object, std::uint8_t flag_byte,
                                   std::uint8_t title_length, std::size_t block_size) {
  const auto as_text = [](std::span<const std::uint8_t> bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  builder.append_entry_fields(name, static_cast<std::uint32_t>(object.size()));
  builder.append_string_start(flag_byte);
  builder.append_title_length(title_length);
  std::string file(as_text(builder.header()));
  for (std::size_t at = 0; at < object.size(); at += block_size) {
    const auto block = object.subspan(at, std::min(block_size, object.size() - at));
    file += as_text(block);
    builder.sum_object_block(block);
  }
  const auto trailer = builder.finish_checksums().bytes();
  file += as_text(trailer);
  return file;
}

}  // namespace vxpack::testing
