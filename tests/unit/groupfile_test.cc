// The group file builder, by value: the files it assembles, read back by an
// independent reader, and the format's limits.
#include "groupfile/groupfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "support/group_file.h"
#include "support/objects.h"
#include "support/run_contract.h"
#include "support/worked_examples.h"
#include "unit/pack_group_file.h"

namespace vxpack::testing {
namespace {

using ::testing::IsEmpty;

// The whole file as the run assembles it, in blocks of `block_size` bytes.
std::string pack(std::string_view name, std::string_view object, std::uint8_t flag_byte,
                 std::size_t block_size = kBlockSize) {
  // A new builder for each file, so no header bytes or running sum carry over from the file
  // before.
  groupfile::Builder builder;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(object.data()),
                                            object.size());
  return pack_group_file(builder, name, bytes, flag_byte,
                         static_cast<std::uint8_t>(title_length_of(object)), block_size);
}

// The total is kept wide and cut to its low 16 bits at the end. Each char is made unsigned first,
// since a signed 0xFF would count as -1 instead of 255.
std::uint16_t sum(std::string_view bytes) {
  return static_cast<std::uint16_t>(
      std::accumulate(bytes.begin(), bytes.end(), 0ull,
                      [](auto total, char c) { return total + static_cast<std::uint8_t>(c); }));
}

TEST(GroupFile, WorkedExamplesComeOutByteForByte) {
  for (const WorkedExample& example : worked_examples()) {
    SCOPED_TRACE(example.label);
    const std::string file = pack(example.name, example.object, example.flag_byte);
    EXPECT_EQ(file, example.file);
    EXPECT_EQ(file.size(), group_file_length(example.name.size(), example.object.size()));
    // The bytes before the string content, offsets 55 through 64 + n.
    EXPECT_EQ(sum(std::string_view(file).substr(55, example.name.size() + 10)), example.entry_sum);
  }
}

TEST(GroupFile, ReadsBackFieldForField) {
  const std::vector<std::string> names = {"demo", "a", "ABCDEFGH", "Pr.g-1", "\xE9t\xE9\xFF"};
  // Strings holding a zero byte are built with an explicit length, because a bare literal would
  // end at the first zero. The run of 255 letters is the longest title whose length fits in one
  // byte.
  const std::vector<std::string> objects = {
      std::string(1, '\0'),
      from_hex("48 69 00 C9"),
      std::string("\0\0\0", 3),
      std::string(255, 'T') + std::string("\0\x01\x02", 3),
      std::string("A\0", 2) + std::string(300, '\xFF'),
      object_of_size(2048),
      object_of_size(2049),
      object_of_size(6000),
  };
  const std::uint8_t flags[] = {0xFD, 0xDD, 0xBD, 0x7D, 0x9D, 0x5D, 0x3D, 0x1D, 0x66};
  for (const std::string& name : names) {
    // A copy for each name, as the largest object depends on the name's length: 65517 bytes beside
    // "demo", 65513 beside "ABCDEFGH".
    std::vector<std::string> sized = objects;
    // The largest object beside this name.
    sized.push_back(object_of_size(65521 - name.size()));
    for (const std::string& object : sized) {
      for (const std::uint8_t flag : flags) {
        SCOPED_TRACE("name of " + std::to_string(name.size()) + " bytes, object of " +
                     std::to_string(object.size()) + " bytes, flag " + std::to_string(flag));
        const std::string file = pack(name, object, flag);
        const GroupFileReading reading = read_group_file(file);
        // Fields are compared only once the reader has found no problem, since a misread file
        // would make them meaningless.
        ASSERT_THAT(reading.problems, IsEmpty());
        EXPECT_EQ(reading.fields.name, name);
        EXPECT_EQ(reading.fields.object, object);
        EXPECT_EQ(reading.fields.flag_byte, flag);
        EXPECT_EQ(file.size(), group_file_length(name.size(), object.size()));
      }
    }
  }
}

TEST(GroupFile, BlocksOfAnySizeGiveTheSameTrailer) {
  const std::string object = object_of_size(5000, "Blocks");
  // The reference is built from a single block and checked by the reader first, so equality below
  // carries that result over to the other block sizes.
  const std::string whole = pack("blocks", object, 0xDD, object.size());
  ASSERT_THAT(read_group_file(whole).problems, IsEmpty());
  // None but 1 divides 5000 evenly, so the last block is mostly a short one: blocks of 4999 leave
  // one byte, blocks of 2048 leave 904.
  for (const std::size_t block_size : {1u, 7u, 255u, 2047u, 2048u, 4999u}) {
    SCOPED_TRACE("blocks of " + std::to_string(block_size));
    EXPECT_EQ(pack("blocks", object, 0xDD, block_size), whole);
  }
}

TEST(GroupFile, LongestVariableNameGivesAWholeHeader) {
  const std::string name(8, 'x');
  for (const std::size_t size : {1u, 4u, 65513u}) {
    SCOPED_TRACE("object of " + std::to_string(size) + " bytes");
    const std::string object = object_of_size(size, "");
    groupfile::Builder builder;
    // The three appends follow the order of the bytes in the file, with the title length last.
    builder.append_entry_fields(name, static_cast<std::uint32_t>(size));
    builder.append_string_start(0xFD);
    builder.append_title_length(0);
    // The header takes 68 bytes and the name: 68 + 8 = 76. The object and three more bytes follow
    // it, which gives the 79 + size below.
    ASSERT_EQ(builder.header().size(), 76u);
    EXPECT_EQ(builder.header().back(), 0u) << "the title length ends the header";

    const std::string file = pack(name, object, 0xFD);
    EXPECT_EQ(file.size(), 79 + size);
    EXPECT_THAT(read_group_file(file).problems, IsEmpty());
  }
}

TEST(GroupFile, DataSectionLengthReachesFFFF) {
  // The data section counts the name, the object and 14 bytes more: 4 + 65517 + 14 = 65535, the
  // most its two length bytes at offset 53 can hold.
  const std::string object = object_of_size(65517, "Full");
  const std::string file = pack("demo", object, 0xFD);
  EXPECT_EQ(file.substr(53, 2), "\xFF\xFF");
  EXPECT_THAT(read_group_file(file).problems, IsEmpty());
}

TEST(GroupFile, SumsPastSixteenBitsWrap) {
  // The sum is 65 + 300 * 255 = 76565, which leaves 11029 in 16 bits.
  const std::string object = std::string("A\0", 2) + std::string(300, '\xFF');
  // The object's bytes alone sum past 65535.
  ASSERT_GT(
      std::accumulate(object.begin(), object.end(), 0u,
                      [](unsigned total, char c) { return total + static_cast<std::uint8_t>(c); }),
      65535u);
  const std::string file = pack("wrap", object, 0x3D);
  const GroupFileReading reading = read_group_file(file);
  EXPECT_THAT(reading.problems, IsEmpty());
  // The title is "A" alone, as it ends at the zero byte.
  EXPECT_EQ(reading.fields.title_length, 1u);
}

TEST(GroupFile, TitleIsTextWhenEveryByteIsPrintableAscii) {
  const auto is_text = [](std::string_view title) {
    return groupfile::title_is_text(
        std::span(reinterpret_cast<const std::uint8_t*>(title.data()), title.size()));
  };
  EXPECT_TRUE(is_text("Hello"));
  EXPECT_TRUE(is_text(" ~"));  // both ends of printable ASCII
  // An empty title is not text, although it has no byte that fails the test.
  EXPECT_FALSE(is_text(""));
  // 0x1F and 0x7F are the bytes just outside the printable range, which runs from 0x20 to 0x7E.
  EXPECT_FALSE(is_text("\x1F"));
  EXPECT_FALSE(is_text("\x7F"));
  EXPECT_FALSE(is_text("Hi\x80"));
  EXPECT_FALSE(is_text("\xCD\x09\x8C:!"));  // code where the title should stand
}

TEST(GroupFile, LimitsHoldAtTheLimitAndNotOnePast) {
  // A TI-85 variable's name: 1 to 8 bytes.
  EXPECT_FALSE(groupfile::variable_name_fits(0));
  EXPECT_TRUE(groupfile::variable_name_fits(1));
  EXPECT_TRUE(groupfile::variable_name_fits(8));
  EXPECT_FALSE(groupfile::variable_name_fits(9));
  // The title length is stored in one byte, so 255 is the last that fits.
  EXPECT_TRUE(groupfile::title_fits(255));
  EXPECT_FALSE(groupfile::title_fits(256));

  struct ObjectLimit {
    std::size_t name_length;
    std::uint64_t largest;
  };
  // The largest object is 65535 - 14 - name length, so a name of 8 bytes leaves 65513. A name of
  // length 0 is refused as a name but still has an object limit, as the two checks are separate.
  for (const ObjectLimit limit : {ObjectLimit{0, 65521}, ObjectLimit{1, 65520},
                                  ObjectLimit{4, 65517}, ObjectLimit{8, 65513}}) {
    SCOPED_TRACE("name of " + std::to_string(limit.name_length) + " bytes");
    EXPECT_EQ(groupfile::max_object_size(limit.name_length), limit.largest);
    EXPECT_TRUE(groupfile::object_fits(limit.name_length, limit.largest));
    EXPECT_FALSE(groupfile::object_fits(limit.name_length, limit.largest + 1));
    // Sizes whose low 16 or 32 bits would fit.
    EXPECT_FALSE(groupfile::object_fits(limit.name_length, limit.largest + 65536));
    // The low 32 bits of this size are 1, so a check that narrowed the size before comparing would
    // accept it.
    EXPECT_FALSE(groupfile::object_fits(limit.name_length, (1ull << 32) + 1));
    // A size whose sum with the name and the overhead wraps to a small one.
    EXPECT_FALSE(groupfile::object_fits(limit.name_length, UINT64_MAX - limit.name_length - 13));
  }
  // The name alone is past the limit here. Subtracting its length from 65521 in unsigned
  // arithmetic would wrap to a huge limit, so even an empty object must be refused.
  EXPECT_FALSE(groupfile::object_fits(65536, 0));
}

}  // namespace
}  // namespace vxpack::testing
