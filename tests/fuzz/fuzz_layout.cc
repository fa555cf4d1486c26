// Fuzzes the group file's layout and the keyword reading together: builds
// whole group files from arbitrary names, keyword pieces and object bytes,
// in the order and block sizes of a conversion run, and reads each back
// with the test suite's group file reader, written apart from the builder.
//
// Input: taken from the end, a block size (2 bytes), a padding length
// (3 bytes), a fill byte, the padding's place (2 bytes) and a 64-bit file
// size for the limit check (8 bytes); then from the front the name and
// three command-line pieces, each ended by a backslash and one other byte
// (two backslashes stand for one); the rest are the object's bytes. The
// padding length's worth of the fill byte goes in among them at its place,
// so that small inputs reach the size and title limits.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/reference_rules.h"
#include "groupfile/groupfile.h"
#include "keywords/keywords.h"
#include "runtime/text/arguments.h"
#include "support/group_file.h"
#include "support/run_contract.h"
#include "unit/pack_group_file.h"

namespace {

using namespace vxpack;
using fuzz::expect;

constexpr std::size_t kMaxBlockSize = 2048;
constexpr std::uint32_t kMaxPadding = 70000;
constexpr std::size_t kMaxNameLength = 400;
constexpr std::size_t kMaxPieceLength = 64;

// The reader takes bytes as text.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) {
    if (!text.empty()) text += "; ";
    text += problem;
  }
  return text;
}

struct FuzzInput {
  std::size_t block_size;
  std::uint64_t far_object_size;
  std::string name;
  std::array<std::string, 3> keyword_pieces;
  std::vector<std::uint8_t> object;
};

FuzzInput split_input(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  FuzzInput input;
  input.block_size = provider.ConsumeIntegralInRange<std::size_t>(1, kMaxBlockSize);
  const auto padding = provider.ConsumeIntegralInRange<std::uint32_t>(0, kMaxPadding);
  const auto fill = provider.ConsumeIntegral<std::uint8_t>();
  const auto padding_place = provider.ConsumeIntegral<std::uint16_t>();
  // Any size a file can have.
  input.far_object_size =
      provider.ConsumeIntegralInRange<std::uint64_t>(0, std::numeric_limits<std::int64_t>::max());
  input.name = provider.ConsumeRandomLengthString(kMaxNameLength);
  for (std::string& piece : input.keyword_pieces) {
    piece = provider.ConsumeRandomLengthString(kMaxPieceLength);
  }
  input.object = provider.ConsumeRemainingBytes<std::uint8_t>();
  const std::size_t place = padding_place % (input.object.size() + 1);
  input.object.insert(input.object.begin() + static_cast<std::ptrdiff_t>(place), padding, fill);
  return input;
}

// The flag byte as a run reads it: the keywords are words 2 to 4 of the
// command line that the name and the pieces make up.
std::uint8_t read_flag_byte_like_a_run(const FuzzInput& input) {
  const std::array<std::string, 4> pieces = {input.name, input.keyword_pieces[0],
                                             input.keyword_pieces[1], input.keyword_pieces[2]};
  const std::array<const char*, 4> argv = {pieces[0].c_str(), pieces[1].c_str(), pieces[2].c_str(),
                                           pieces[3].c_str()};
  const runtime::Arguments arguments(argv);
  const std::uint8_t flag_byte =
      keywords::read_flag_byte({arguments.word(2), arguments.word(3), arguments.word(4)});

  const auto words = fuzz::reference_words(pieces);
  const auto word = [&](std::size_t number) {
    return number <= words.size() ? std::string_view(words[number - 1]) : std::string_view();
  };
  expect(flag_byte == fuzz::reference_flag_byte(word(2), word(3), word(4)),
         "flag byte from the command line differs from the keyword rules");
  return flag_byte;
}

// Whole pieces taken as keyword arguments, blanks and zero bytes included:
// only exact matches count.
void check_flag_byte_of_raw_words(const FuzzInput& input) {
  const auto& [second, third, fourth] = input.keyword_pieces;
  const std::uint8_t flag_byte = keywords::read_flag_byte({second, third, fourth});
  expect(fuzz::is_legal_flag_byte(flag_byte), "flag byte outside the nine values");
  expect(flag_byte == fuzz::reference_flag_byte(second, third, fourth),
         "flag byte of raw words differs from the keyword rules");
}

// The limits a run tests, each against the rule written apart.
void check_limits(std::size_t name_length, std::uint64_t object_size, std::size_t title_length) {
  expect(
      groupfile::variable_name_fits(name_length) == fuzz::reference_variable_name_fits(name_length),
      "variable_name_fits disagrees with the name's limit");
  expect(groupfile::object_fits(name_length, object_size) ==
             fuzz::reference_object_fits(name_length, object_size),
         "object_fits disagrees with the data section's limit");
  expect(groupfile::title_fits(title_length) == fuzz::reference_title_fits(title_length),
         "title_fits disagrees with the title's limit");
}

// Whether a run packs the input rather than refuse it.
bool within_limits(std::size_t name_length, std::uint64_t object_size, std::size_t title_length) {
  return groupfile::variable_name_fits(name_length) &&
         groupfile::object_fits(name_length, object_size) && groupfile::title_fits(title_length);
}

// Whether `bytes` begin with the 53 bytes every group file starts with.
bool starts_with_the_template(std::string_view bytes) {
  return bytes.substr(0, vxpack::testing::kGroupFileStart.size()) ==
         vxpack::testing::kGroupFileStart;
}

void check_file_within_limits(const FuzzInput& input, std::uint8_t flag_byte,
                              std::uint8_t title_length) {
  groupfile::Builder builder;
  const std::string file = vxpack::testing::pack_group_file(
      builder, input.name, input.object, flag_byte, title_length, input.block_size);
  expect(builder.header().size() == vxpack::testing::header_length(input.name.size()),
         "header length");
  expect(file.size() == vxpack::testing::group_file_length(input.name.size(), input.object.size()),
         "the file's length differs from the layout's");
  expect(starts_with_the_template(file), "header template");

  const auto reading = vxpack::testing::read_group_file(file);
  expect(reading.problems.empty(), joined(reading.problems).c_str());
  expect(reading.fields.name == input.name, "name not recoverable");
  expect(reading.fields.object == as_text(input.object), "object not recoverable");
  expect(reading.fields.flag_byte == flag_byte, "flag byte not where it belongs");
  expect(reading.fields.title_length == title_length, "title length");
}

// Beyond the limits a run refuses the input; the builder must still stay
// within its buffer and keep the start of the header exact.
void check_builder_beyond_limits(const FuzzInput& input, std::uint8_t flag_byte,
                                 std::uint8_t title_length) {
  groupfile::Builder builder;
  vxpack::testing::pack_group_file(builder, input.name, input.object, flag_byte, title_length,
                                   input.block_size);
  const auto header = builder.header();
  const std::size_t n = input.name.size();
  expect(header.size() == std::min<std::uint64_t>(vxpack::testing::header_length(n), 255),
         "cut header length");
  expect(starts_with_the_template(as_text(header)), "header template beyond the limits");
  const auto data_section_length = static_cast<std::uint16_t>(n + input.object.size() + 14);
  expect(header[53] == (data_section_length & 0xFF) && header[54] == data_section_length >> 8,
         "data-section length keeps its low 16 bits");
  const std::size_t name_bytes_kept = std::min<std::size_t>(n, 255 - 61);
  expect(std::equal(header.begin() + 61, header.begin() + 61 + name_bytes_kept, input.name.begin(),
                    [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); }),
         "name bytes in the cut header");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzInput input = split_input(data, size);
  check_flag_byte_of_raw_words(input);
  const std::uint8_t flag_byte = read_flag_byte_like_a_run(input);
  expect(fuzz::is_legal_flag_byte(flag_byte), "flag byte outside the nine values");

  const std::size_t n = input.name.size();
  check_limits(n, input.far_object_size, 0);

  const int found_title_length = vxpack::testing::title_length_of(as_text(input.object));
  if (found_title_length < 0) {
    // No title end: a run stops before the file is complete.
    check_limits(n, input.object.size(), 0);
    return 0;
  }
  const auto title_length = static_cast<std::size_t>(found_title_length);
  check_limits(n, input.object.size(), title_length);

  if (within_limits(n, input.object.size(), title_length)) {
    check_file_within_limits(input, flag_byte, static_cast<std::uint8_t>(title_length));
  } else {
    check_builder_beyond_limits(input, flag_byte, static_cast<std::uint8_t>(title_length));
  }
  return 0;
}
