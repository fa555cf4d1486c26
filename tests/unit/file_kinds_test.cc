// What a file's first bytes say it is: TI's link files by their whole
// signature, the other formats by theirs, and nothing for a program whose
// title starts with the same letters.
#include "groupfile/file_kinds.h"

#include <gtest/gtest.h>

#include <string>

#include "support/objects.h"

namespace vxpack::testing {
namespace {

struct KindCase {
  std::string label;
  std::string head;
  std::string description;  // empty: no known format
};

void PrintTo(const KindCase& kind, std::ostream* out) { *out << kind.label; }

class FileKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(FileKinds, NameTheFormatByItsWholeSignature) {
  const std::string& head = GetParam().head;
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
  EXPECT_EQ(groupfile::describe_known_format(bytes), GetParam().description);
}

// "MZ", and the header's offset as a 32-bit word at 0x3C, low byte first.
std::string windows_program(std::uint32_t header_at, std::size_t length) {
  std::string program(length, '\0');
  program.replace(0, 2, "MZ");
  for (std::size_t i = 0; i < 4; ++i) program[0x3C + i] = static_cast<char>(header_at >> (8 * i));
  if (header_at + 4u <= length) program.replace(header_at, 4, std::string("PE\0\0", 4));
  return program;
}

INSTANTIATE_TEST_SUITE_P(
    Heads, FileKinds,
    ::testing::Values(
        KindCase{"ti85", std::string("**TI85**\x1A\x0C\0", 11), "TI-85 link file"},
        KindCase{"ti86", "**TI86**", "TI-86 link file"},
        KindCase{"ti83_plus", "**TI83F*", "TI-83 Plus or TI-84 Plus link file"},
        KindCase{"flash", "**TIFL**", "TI flash file"},
        KindCase{"unknown_ti_signature", "**TI99**", ""},
        KindCase{"signature_cut_short", "**TI85*", ""},
        KindCase{"png", from_hex("89 50 4E 47 0D 0A 1A 0A"), "PNG image"},
        KindCase{"png_cut_short", from_hex("89 50 4E 47 0D 0A 1A"), ""},
        KindCase{"jpeg", from_hex("FF D8 FF E0"), "JPEG image"},
        KindCase{"gif", "GIF89a", "GIF image"}, KindCase{"pdf", "%PDF-1.7", "PDF document"},
        KindCase{"zip", from_hex("50 4B 03 04 14 00"), "ZIP archive"},
        KindCase{"empty_zip", from_hex("50 4B 05 06"), "ZIP archive"},
        KindCase{"gzip", from_hex("1F 8B 08 00"), "gzip file"},
        KindCase{"elf", from_hex("7F 45 4C 46 02"), "ELF executable"},
        KindCase{"windows_program", windows_program(0x80, 0x100), "Windows executable"},
        KindCase{"windows_header_at_the_head_end", windows_program(0xFC, 0x100),
                 "Windows executable"},
        KindCase{"windows_header_past_the_head", windows_program(0xFD, 0x100), ""},
        // Where the whole file is looked at: the offset's second byte counts.
        KindCase{"windows_header_past_the_first_256_bytes", windows_program(0x108, 0x200),
                 "Windows executable"},
        KindCase{"mz_title", std::string("MZone\0code", 10), ""},
        KindCase{"pk_title", std::string("PKware\0", 7), ""}, KindCase{"empty", "", ""}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace vxpack::testing
