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

// The same, and whether the format is an archive (ZIP, gzip) that holds the
// file one wanted, to be unpacked first.
struct KnownFormat {
  std::string_view description;
  bool archive = false;
};
KnownFormat identify_known_format(std::span<const std::uint8_t> head);

// "an" before a description above that starts with a vowel ("an ELF
// executable"), else "a".
std::string_view indefinite_article(std::string_view description);

// A TI flash file (**TIFL**) says at this offset which calculator it is for.
inline constexpr std::size_t kFlashDeviceOffset = 48;

// The calculator a flash file's device byte names: "TI-73", "TI-89 or
// TI-89 Titanium", ...; empty for a byte not in the table.
std::string_view describe_flash_device(std::uint8_t device);

}  // namespace vxpack::groupfile
