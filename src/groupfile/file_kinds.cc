/*
 * Matches a file's first bytes against fixed tables, in a set order: the eight-byte TI signatures,
 * then the other formats' prefixes, then the two-step test for a Windows program. The first match
 * decides, and an empty description means that none was found. Descriptions are views of string
 * literals, so they stay valid after the bytes examined are gone.
 */
#include "groupfile/file_kinds.h"

#include <algorithm>

namespace vxpack::groupfile {

namespace {

struct Signature {
  std::string_view bytes;
  std::string_view description;
  bool archive = false;
};

using namespace std::string_view_literals;

// Compared whole, so the order of rows does not matter: "**TI83**" and "**TI83F*" differ in their
// seventh byte.
constexpr Signature kTiSignatures[] = {
    {"**TI73**", "TI-73 link file"},
    {"**TI82**", "TI-82 link file"},
    {"**TI83**", "TI-83 link file"},
    {"**TI83F*", "TI-83 Plus or TI-84 Plus link file"},
    {"**TI85**", "TI-85 link file"},
    {"**TI86**", "TI-86 link file"},
    {"**TI89**", "TI-89 link file"},
    {"**TI92**", "TI-92 link file"},
    {"**TI92P*", "TI-92 Plus or Voyage 200 link file"},
    {"**TIFL**", "TI flash file"},
};

// Each as long as the format defines it, so that text seldom matches.
constexpr Signature kOtherFormats[] = {
    {"\x89PNG\r\n\x1A\n"sv, "PNG image"},
    {"\xFF\xD8\xFF"sv, "JPEG image"},
    {"GIF87a"sv, "GIF image"},
    {"GIF89a"sv, "GIF image"},
    {"%PDF-"sv, "PDF document"},
    {"PK\x03\x04"sv, "ZIP archive", true},
    {"PK\x05\x06"sv, "ZIP archive", true},
    {"\x1F\x8B\x08"sv, "gzip file", true},
    {"\x7F"
     "ELF"sv,
     "ELF executable"},
};

// A Windows program: "MZ", and at the offset in its 32-bit word at 0x3C
// the "PE\0\0" of its header. "MZ" alone is too common a start of a title.
bool is_windows_program(std::string_view head) {
  constexpr std::size_t kHeaderOffsetAt = 0x3C;
  // The offset word ends at byte 64, so a shorter head cannot be read that far.
  if (!head.starts_with("MZ") || head.size() < kHeaderOffsetAt + 4) return false;
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Lowest byte first: 80 00 00 00 gives 128. Without the cast to unsigned char, a signed char
    // of 0x80 would spread ones through the upper bits.
    offset |= static_cast<std::uint32_t>(static_cast<unsigned char>(head[kHeaderOffsetAt + i]))
              << (8 * i);
  }
  // The head has at least 64 bytes here, so the subtraction cannot wrap, whereas offset + 4 could.
  // The bound must come first, since substr throws on an offset past the end. With offset 128, a
  // head under 132 bytes is not recognised. The sv suffix keeps the two zero bytes in the
  // comparison.
  return offset <= head.size() - 4 && head.substr(offset, 4) == "PE\0\0"sv;
}

}  // namespace

std::string_view describe_ti_signature(std::string_view signature) {
  const auto known = std::find_if(std::begin(kTiSignatures), std::end(kTiSignatures),
                                  [&](const Signature& s) { return s.bytes == signature; });
  return known == std::end(kTiSignatures) ? std::string_view{} : known->description;
}

std::string_view describe_known_format(std::span<const std::uint8_t> head) {
  return identify_known_format(head).description;
}

KnownFormat identify_known_format(std::span<const std::uint8_t> head) {
  const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  if (text.size() >= kTiSignatureLength) {
    const std::string_view ti = describe_ti_signature(text.substr(0, kTiSignatureLength));
    // An unknown signature is no answer yet; the other formats are still tried.
    if (!ti.empty()) return {ti};
  }
  for (const Signature& format : kOtherFormats) {
    if (text.starts_with(format.bytes)) return {format.description, format.archive};
  }
  if (is_windows_program(text)) return {"Windows executable"};
  return {};
}

std::string_view describe_flash_device(std::uint8_t device) {
  // The device bytes TI's flash files carry (operating systems, applications).
  switch (device) {
    case 0x73:
      return "TI-83 Plus or TI-84 Plus";
    case 0x74:
      return "TI-73";
    case 0x88:
      return "TI-92 Plus or Voyage 200";
    case 0x98:
      return "TI-89 or TI-89 Titanium";
    default:
      return {};
  }
}

std::string_view indefinite_article(std::string_view description) {
  // Looks for a capital vowel only: "an ELF executable", but "a gzip file". An empty description
  // gets "a".
  return !description.empty() &&
                 std::string_view("AEIOU").find(description.front()) != std::string_view::npos
             ? "an"
             : "a";
}

}  // namespace vxpack::groupfile
