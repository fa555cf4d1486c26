// What a file is, told by its first bytes: the link files of TI's
// calculators, and the formats most often taken for a program object by
// mistake (an image, an archive, a program for the computer). Pure code.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vxpack::groupfile {

// The link files of TI's calculators start with eight bytes of this kind.
inline constexpr std::string_view kTiSignaturePrefix = "**TI";
inline constexpr std::size_t kTiSignatureLength = 8;

// The calculator whose link files start with `signature` (their first 8
// bytes): "TI-86 link file", "TI flash file"; empty for none TI made.
std::string_view describe_ti_signature(std::string_view signature);

// What a file that starts with `head` is, where its first bytes say so:
// "TI-85 link file", "PNG image", "gzip file", ...; empty where they do not.
// The signatures are those of the formats themselves, as long as they come,
// so that a program whose title merely starts with the same letters is not
// taken for one.
std::string_view describe_known_format(std::span<const std::uint8_t> head);

}  // namespace vxpack::groupfile
