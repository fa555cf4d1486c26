// Group files made by the real binary, read back by libtifiles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "interop/interop_check.h"
#include "support/objects.h"
#include "support/subprocess.h"
#include "support/worked_examples.h"

namespace vxpack::testing {
namespace {

using ::testing::IsEmpty;
using ::testing::Not;

// One run of the binary and what its group file must hold. base_name stays empty unless the run is
// given something other than the variable's name, such as out/hello for the variable hello.
struct PackCase {
  std::string label;
  std::string name;  // the variable's
  std::string object;
  std::vector<std::string> keywords;
  // The value expected in the file: 0xFD without keywords, from which start clears 0x40, end 0x80
  // and vx 0x20, so start with end gives 0x3D. lib gives 0x66 even with vx and end after it.
  std::uint8_t flag_byte;
  // The base name the run is given, when it is not the variable's name.
  std::string base_name = "";
};

std::vector<PackCase> pack_cases() {
  std::vector<PackCase> cases;
  for (const WorkedExample& example : worked_examples()) {
    cases.push_back(
        {example.label, example.name, example.object, example.keywords, example.flag_byte});
  }
  // The largest sizes follow from the data section's two-byte length, which counts the object, the
  // name and 14 bytes more: 65517 + 4 + 14 = 65535 for full, and 65513 + 8 + 14 is the same for
  // fullname. The 2 taken off is the one-letter title and its zero byte. In wrap, 300 bytes of
  // 0xFF alone add up to 76500, beyond 16 bits; its first part is built with a length because the
  // literal holds a zero byte.
  const std::vector<PackCase> more = {
      {"start and end", "contrast", make_object("Contrast", 291), {"start", "end"}, 0x3D},
      {"vx", "vxprog", make_object("VX", 40), {"vx"}, 0xDD},
      {"all three keywords in another order",
       "all",
       make_object("All", 12),
       {"end", "vx", "start"},
       0x1D},
      {"lib followed by keywords", "lib2", make_object("Lib", 12), {"lib", "vx", "end"}, 0x66},
      {"one-byte name", "a", make_object("A", 3), {}, 0xFD},
      {"eight-byte name in capitals", "ABCDEFGH", make_object("Caps", 3), {}, 0xFD},
      // Named after the last component; the directory part alone is longer
      // than libtifiles takes a name.
      {"base name with a directory part",
       "hello",
       make_object("Hello", 3),
       {"vx"},
       0xDD,
       "out/hello"},
      {"sums past 65535", "wrap", std::string("W\0", 2) + std::string(300, '\xFF'), {}, 0xFD},
      {"255-byte title", "title", make_object(std::string(255, 'T'), 10), {"vx"}, 0xDD},
      {"object one past a copy block", "block", make_object("B", 2049 - 2), {}, 0xFD},
      {"object across three copy blocks", "blocks", make_object("B", 4097 - 2), {"end"}, 0x7D},
      {"data-section length one below its limit", "near", make_object("N", 65516 - 2), {}, 0xFD},
      {"data-section length FF FF", "full", make_object("F", 65517 - 2), {"start"}, 0xBD},
      {"largest object beside an eight-byte name",
       "fullname",
       make_object("F", 65513 - 2),
       {},
       0xFD},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  return cases;
}

TEST(Interop, LibtifilesReadsWhatTheBinaryPacks) {
  for (const PackCase& c : pack_cases()) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string base_name = c.base_name.empty() ? c.name : c.base_name;
    // For a plain name the parent is the temporary directory itself and nothing is made; out/hello
    // needs out to exist before the object is written.
    std::filesystem::create_directories((dir / base_name).parent_path());
    write_file(dir / (base_name + ".obj"), c.object);
    std::vector<std::string> arguments{base_name};
    arguments.insert(arguments.end(), c.keywords.begin(), c.keywords.end());
    const RunResult result = run_vxpack(arguments, {.directory = dir.path()});
    // A failed run ends the whole test, while a failed check below lets the remaining cases go on.
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(interop_check_file(dir / (base_name + ".85g"), c.name, c.object, c.flag_byte),
                IsEmpty());
  }
}

// The worked example "demo": the title Hi, its zero byte and one byte of
// code.
const std::string& demo_object() { return worked_examples().front().object; }

// The check itself must notice what is wrong, or the test above proves
// nothing.
struct Fault {
  std::string label;
  std::function<void(std::string&)> spoil;
  std::string name = "demo";
  std::string object = demo_object();
  std::uint8_t flag_byte = 0xFD;
};

// Offset and mask are captured by value, so the returned function can outlive this call. The
// offset must lie inside the file. At 73 the default mask turns the i of Hi (0x69) into h (0x68).
std::function<void(std::string&)> flip(std::size_t offset, std::uint8_t bits = 0x01) {
  return [=](std::string& file) { file[offset] = static_cast<char>(file[offset] ^ bits); };
}

const std::function<void(std::string&)> kUnchanged = [](std::string&) {};

class InteropCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_ / "demo.obj", demo_object());
    const RunResult result = run_vxpack({"demo"}, {.directory = dir_.path()});
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    demo_ = read_file(dir_ / "demo.85g");
    // The fixed offsets in the tests below hold only for exactly these bytes; a failed assertion
    // here keeps the test body from running.
    ASSERT_EQ(demo_, worked_examples().front().file);
  }

  TempDir dir_;
  std::string demo_;
};

TEST_F(InteropCheck, FindsEachFault) {
  // In the 79-byte demo file the entry starts at 55, the name fills 61 to 64 and the object 72 to
  // 75; the check byte at 76 comes before the two checksum bytes. Mask 0x20 turns the flag byte
  // 0xFD into 0xDD, which the vx keyword also gives.
  const std::vector<Fault> faults = {
      {"an object byte flipped", flip(73)},
      {"the checksum's low byte flipped", flip(77)},
      {"the checksum's high byte flipped", flip(78)},
      {"the check byte flipped", flip(76)},
      {"the flag byte flipped", flip(70, 0x20)},
      {"the title length flipped", flip(71)},
      {"the repeated data length flipped", flip(65)},
      {"the string length flipped", flip(67)},
      {"the entry-header length flipped", flip(55)},
      {"the type flipped", flip(59)},
      {"a name byte flipped", flip(62)},
      {"a comment byte flipped", flip(20)},
      {"a byte after the checksum", [](std::string& file) { file += '\0'; }},
      {"the last byte missing", [](std::string& file) { file.pop_back(); }},
      {"another name expected", kUnchanged, "dem0"},
      {"another object expected", kUnchanged, "demo", std::string("Hi\0\xC8", 4)},
      {"another flag byte expected", kUnchanged, "demo", demo_object(), 0x66},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.label);
    std::string file = demo_;
    fault.spoil(file);
    EXPECT_THAT(interop_check(file, fault.name, fault.object, fault.flag_byte), Not(IsEmpty()));
  }
}

TEST_F(InteropCheck, LibtifilesAloneFindsAChangedObjectOrChecksum) {
  // The unspoilt file must pass first, or the findings in the loop could not be put down to the
  // flip.
  EXPECT_THAT(libtifiles_check(demo_, "demo", demo_object(), 0xFD), IsEmpty());
  // libtifiles accepts a wrong checksum; the check compares its sum with the
  // stored one.
  for (const std::size_t offset : {73u, 77u, 78u}) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    std::string file = demo_;
    flip(offset)(file);
    EXPECT_THAT(libtifiles_check(file, "demo", demo_object(), 0xFD), Not(IsEmpty()));
  }
}

TEST_F(InteropCheck, TheFileVersionReadsThePath) {
  const std::filesystem::path path = dir_ / "demo.85g";
  EXPECT_THAT(interop_check_file(path, "demo", demo_object()), IsEmpty());
  std::string spoilt = demo_;
  flip(73)(spoilt);
  write_file(path, spoilt);
  EXPECT_THAT(interop_check_file(path, "demo", demo_object()), Not(IsEmpty()));
}

}  // namespace
}  // namespace vxpack::testing
