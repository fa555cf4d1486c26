// Intel HEX objects that tools written elsewhere make: binutils' objcopy
// from raw objects, SDCC's assembler and linker from the example's source.
// Packed by the real binary, each gives byte for byte the group file of the
// raw object it stands for, the same console text, with every keyword set,
// and a file libtifiles reads back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "interop/interop_check.h"
#include "support/console_text.h"
#include "support/group_file.h"
#include "support/intel_hex_reference.h"
#include "support/keyword_sets.h"
#include "support/objects.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = fs::path(VXPACK_SOURCE_DIR) / "examples";

struct Packed {
  RunResult result;
  std::string group_file;
};

// Runs vxpack on `object` as NAME.obj with `keywords`, alone in a directory.
Packed pack(const std::string& name, const std::string& object,
            const std::vector<std::string>& keywords) {
  TempDir dir;
  write_file(dir / (name + ".obj"), object);
  std::vector<std::string> arguments{name};
  arguments.insert(arguments.end(), keywords.begin(), keywords.end());
  Packed packed{run_vxpack(arguments, {.directory = dir.path()}), ""};
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{name + ".85g", name + ".obj"}));
  EXPECT_TRUE(read_file(dir / (name + ".obj")) == object) << "the object file changed";
  if (fs::exists(dir / (name + ".85g"))) packed.group_file = read_file(dir / (name + ".85g"));
  return packed;
}

// Packs `text` and `image` under `name` with every keyword set: the same
// console text, status 0, and the same group file, the one the tests' own
// encoder lays out for the image, which libtifiles reads as that program.
void expect_packed_as_its_image(const std::string& name, const std::string& text,
                                const std::string& image) {
  for (const KeywordSet& keyword_set : keyword_sets()) {
    SCOPED_TRACE("keywords: " + keyword_set.label);
    const Packed from_text = pack(name, text, keyword_set.keywords);
    const Packed from_image = pack(name, image, keyword_set.keywords);
    EXPECT_EQ(from_text.result.exit_status, 0) << from_text.result.standard_error;
    EXPECT_EQ(from_text.result.standard_error, from_image.result.standard_error);
    std::vector<std::string> notes = ignored_notes(name, keyword_set.ignored);
    for (const std::string& note : title_notes_of(image)) notes.push_back(note);
    EXPECT_EQ(console_lines(from_text.result.standard_error), done_lines(image.size(), notes));
    EXPECT_EQ(from_text.result.standard_output, "");
    EXPECT_TRUE(from_text.group_file == from_image.group_file)
        << "the Intel HEX text packs other bytes than its image";
    EXPECT_TRUE(from_text.group_file == expected_group_file(name, image, keyword_set.flag_byte))
        << "the group file holds other bytes";
    EXPECT_THAT(libtifiles_check(from_text.group_file, name, image, keyword_set.flag_byte),
                ::testing::IsEmpty());
  }
}

// objcopy's output for `arguments` then the input and output names, run in
// `dir`.
std::string objcopy(const TempDir& dir, std::vector<std::string> arguments) {
  const RunResult converted = run(VXPACK_OBJCOPY, arguments, {.directory = dir.path()});
  EXPECT_EQ(converted.exit_status, 0) << converted.standard_error;
  return read_file(dir / arguments.back());
}

TEST(IntelHexObjects, ObjcopyOfARawObjectPacksAsTheRawObject) {
  if (std::string_view(VXPACK_OBJCOPY).empty())
    GTEST_SKIP() << "objcopy not found (Debian: binutils)";
  struct Case {
    const char* what;
    std::string name;
    std::string object;
    std::optional<std::uint32_t> address;
  };
  const Case cases[] = {
      {"the example program", "hello", read_file(kExamples / "hello.obj"), std::nullopt},
      {"a single zero byte", "zero", object_of_size(1), std::nullopt},
      {"a text shorter than the head the run reads first", "small", make_object("S", 30),
       std::nullopt},
      {"three blocks at a shell's load address", "prog", object_of_size(5000), 0x9D95},
      // objcopy's records of the largest object cross 64 KiB: a segment
      // record moves them on.
      {"the largest object beside a four-byte name, from 0xF000", "prog",
       object_of_size(65521 - 4, "LARGEST"), 0xF000},
      {"the largest object beside an eight-byte name", "longname",
       object_of_size(65521 - 8, "LARGEST"), std::nullopt},
      {"an object above 1 MiB, with linear addresses", "high", make_object("HIGH", 3000), 0x123450},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "raw.bin", c.object);
    std::vector<std::string> arguments = {"-I", "binary", "-O", "ihex"};
    if (c.address) arguments.push_back("--change-addresses=" + std::to_string(*c.address));
    arguments.insert(arguments.end(), {"raw.bin", "text.hex"});
    const std::string text = objcopy(dir, arguments);
    ASSERT_EQ(text.front(), ':');

    expect_packed_as_its_image(c.name, text, c.object);
  }
}

// Two inputs, the second put by objcopy 0x200 bytes after the first begins:
// the image holds zeros between them, and so does the raw object it packs
// as.
TEST(IntelHexObjects, ObjcopyOfTwoInputsPacksWithZerosInTheGap) {
  if (std::string_view(VXPACK_OBJCOPY).empty())
    GTEST_SKIP() << "objcopy not found (Debian: binutils)";
  TempDir dir;
  const std::string code = make_object("GAP", 300);
  const std::string table(40, '\x7E');
  write_file(dir / "code.bin", code);
  write_file(dir / "table.bin", table);
  const std::string text =
      objcopy(dir, {"-I", "binary", "-O", "ihex", "--change-addresses=0x8000", "--add-section",
                    ".table=table.bin", "--set-section-flags", ".table=alloc,load,contents",
                    "--change-section-address", ".table=0x8200", "code.bin", "text.hex"});

  expect_packed_as_its_image("gap", text, code + std::string(0x200 - code.size(), '\0') + table);
}

// The walk-through's other way: the example's SDCC source, assembled and
// linked to Intel HEX, packs to the group file of the committed raw object,
// wherever the linker puts the code.
TEST(IntelHexObjects, SdccLinkerOutputPacksAsTheExampleProgram) {
  if (std::string_view(VXPACK_SDASZ80).empty() || std::string_view(VXPACK_SDLDZ80).empty()) {
    GTEST_SKIP() << "sdasz80 or sdldz80 not found (Debian: sdcc)";
  }
  TempDir dir;
  write_file(dir / "hello.s", read_file(kExamples / "hello.s"));
  const RunResult assembled =
      run(VXPACK_SDASZ80, {"-o", "hello.rel", "hello.s"}, {.directory = dir.path()});
  ASSERT_EQ(assembled.exit_status, 0) << assembled.standard_output << assembled.standard_error;

  for (const char* base : {"_CODE=0x0000", "_CODE=0x9D95"}) {
    SCOPED_TRACE(base);
    const RunResult linked = run(VXPACK_SDLDZ80, {"-b", base, "-i", "hello.ihx", "hello.rel"},
                                 {.directory = dir.path()});
    ASSERT_EQ(linked.exit_status, 0) << linked.standard_output << linked.standard_error;

    expect_packed_as_its_image("hello", read_file(dir / "hello.ihx"),
                               read_file(kExamples / "hello.obj"));
  }
}

// Lines ended by CR LF, lower-case digits, records of 255 bytes or of one,
// in any order, zeros left out as gaps, segment addresses: the tests' own
// encoder writes the same image in each of the ways the format allows.
TEST(IntelHexObjects, EveryWayOfWritingTheImagePacksTheSame) {
  const std::string image =
      make_object("STYLES", 3000) + std::string(1000, '\0') + make_object("MORE", 2000);
  struct Style {
    const char* what;
    EncodingStyle style;
    std::uint32_t address;
  };
  const Style styles[] = {
      {"CR LF and lower case", {.crlf = true, .lower_case = true}, 0},
      {"the longest records", {.record_length = 255}, 0x4000},
      {"a byte a record, backwards", {.record_length = 1, .backwards = true}, 0},
      {"zeros left out", {.record_length = 8, .leave_out_zeros = true}, 0x9D95},
      {"segment addresses across 64 KiB", {.segment_addresses = true}, 0x1F000},
  };
  for (const Style& s : styles) {
    SCOPED_TRACE(s.what);
    const std::string text = encode(
        {reinterpret_cast<const std::uint8_t*>(image.data()), image.size()}, s.address, s.style);
    const Packed from_text = pack("styles", text, {"vx"});
    EXPECT_EQ(from_text.result.exit_status, 0) << from_text.result.standard_error;
    EXPECT_TRUE(from_text.group_file == expected_group_file("styles", image, 0xDD))
        << "the group file holds other bytes";
  }
}

}  // namespace
}  // namespace vxpack::testing
